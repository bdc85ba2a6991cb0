#pragma once
// A private X display for the benches: the X test harness's server and window
// manager (tests/harness) with many client processes and their windows.
// Everything it started is stopped by stop() or the destructor, clients first
// and the server last.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ChildProcess.h"
#include "foundation/Result.h"
#include "harness/XTestDisplay.h"

namespace velkor::bench {

struct BenchDisplayOptions {
  std::string clientProgram;    // empty: the harness's window client
  std::string windowManagerRc;  // empty: the harness's openbox configuration
  int applications = 30;        // client processes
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
  // Reads (and drops) what the clients wrote, so that no pipe fills up and
  // blocks them.
  void drainOutput();
  // Starts `applications` more client processes with `windowsPerApplication`
  // windows each (named "Extra00"…) and waits until the manager has taken
  // them all.
  Result<void, std::string> addClients(int applications, int windowsPerApplication);
  // Stops the clients addClients() started and waits until the manager has
  // let go of their windows.
  Result<void, std::string> removeAddedClients();
  void stop();

 private:
  BenchDisplay() = default;
  Result<void, std::string> startClients(const char* prefix, int applications, int windowsPerApplication,
                                         std::vector<ChildProcess>& into);

  std::string name_;
  std::string clientProgram_;
  std::unique_ptr<xharness::XTestDisplay> display_;
  std::vector<ChildProcess> clients_;
  std::vector<ChildProcess> added_;
  size_t baseWindowCount_ = 0;
};

using xharness::cardinalProperty;

}  // namespace velkor::bench
