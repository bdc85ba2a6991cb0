#pragma once
// A private X display for the session bench: Xvfb (it picks a free display
// itself, -displayfd), the window manager with the test configuration, and
// client processes with their windows. Everything it started is stopped by
// stop() or the destructor, clients first and the server last.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ChildProcess.h"
#include "foundation/Result.h"

namespace velkor::bench {

struct BenchDisplayOptions {
  std::string clientProgram;      // the x11 tests' window client
  std::string windowManagerRc;    // openbox configuration
  int applications = 30;          // client processes
  int windowsPerApplication = 5;
};

class BenchDisplay {
 public:
  // Starts everything and waits until the manager has taken every window.
  // The error is a line for the user.
  static Result<std::unique_ptr<BenchDisplay>, std::string> start(const BenchDisplayOptions& options);
  BenchDisplay(const BenchDisplay&) = delete;
  BenchDisplay& operator=(const BenchDisplay&) = delete;
  ~BenchDisplay() { stop(); }

  // ":N"
  const std::string& name() const { return name_; }
  size_t managedWindowCount() const;
  // Reads (and drops) what the server, the manager and the clients wrote, so
  // that no pipe fills up and blocks them.
  void drainOutput();
  void stop();

 private:
  BenchDisplay() = default;

  std::string name_;
  std::optional<ChildProcess> server_;
  std::optional<ChildProcess> windowManager_;
  std::vector<ChildProcess> clients_;
};

// 32-bit values of a property on `window` (0: the root) of `display`.
std::vector<uint32_t> cardinalProperty(const std::string& display, uint32_t window, const std::string& property);

}  // namespace velkor::bench
