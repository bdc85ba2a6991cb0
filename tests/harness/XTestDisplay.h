#pragma once
// The X test harness: a private X server (Xvfb, which picks a free display
// itself) with the window manager (openbox with our configuration: two
// desktops, no key bindings), the window client's processes, and the
// property reads that tell when they are ready. The x11 tests, the benchmarks
// and scripts/demo (through velkor-x-harness) all start their displays here;
// ProgramSync.h is the sync request the program answers.
//
// Everything here is plain code (no test framework): failures come back as a
// line for the user.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ChildProcess.h"
#include "foundation/Result.h"

namespace velkor::xharness {

struct XDisplayOptions {
  std::string screen = "1280x800x24";
  // The window manager's configuration; its desktop count is what start()
  // waits for.
  std::string windowManagerRc = defaultWindowManagerRc();
  int desktops = 2;
  // Put before the server's command line (e.g. {"unshare", "--ipc"}: a server
  // that cannot see our shared memory) and after it (e.g. {"-extension",
  // "MIT-SHM"}).
  std::vector<std::string> serverWrapper;
  std::vector<std::string> serverArguments;

  static std::string defaultWindowManagerRc();
};

// A running server and window manager; both die with this process, also when
// it crashes, and are stopped (manager first) by stop() or the destructor.
class XTestDisplay {
 public:
  // Returns once the window manager has set up its desktops.
  static Result<std::unique_ptr<XTestDisplay>, std::string> start(const XDisplayOptions& options = {});
  ~XTestDisplay() { stop(); }
  XTestDisplay(const XTestDisplay&) = delete;
  XTestDisplay& operator=(const XTestDisplay&) = delete;

  // ":N"
  const std::string& name() const { return name_; }
  pid_t serverPid() const { return server_; }
  // The window manager's process (to hold it up with SIGSTOP).
  pid_t windowManagerPid() const { return windowManager_; }
  // This process's environment with DISPLAY naming this display.
  std::vector<std::string> environment() const;
  void stop();

 private:
  XTestDisplay() = default;
  std::string name_;
  pid_t server_ = -1;
  pid_t windowManager_ = -1;
};

// The window client (tests/x11/XTestClient.cpp) and the windows it mapped.
struct XClient {
  ChildProcess process;
  std::vector<uint32_t> windows;
};

// The client program the harness was built with.
std::string defaultClientProgram();

// Starts the client with `args` (its options, see XTestClient.cpp) on
// `display` ("" = $DISPLAY) and reads the id it prints for each --window
// (at least one), waiting up to `limit`. Does not wait for the manager: see
// waitManaged().
Result<XClient, std::string> startClient(const std::vector<std::string>& args, const std::string& display = {},
                                         std::chrono::milliseconds limit = std::chrono::seconds(5),
                                         const std::string& program = defaultClientProgram());

// 32-bit values of `property` on `window` (0: the root) of `display`
// ("" = $DISPLAY); empty when unset or unreadable.
std::vector<uint32_t> cardinalProperty(const std::string& display, uint32_t window, const std::string& property);

// The manager has named its check window (which names itself) and set up
// `desktops` desktops with their current desktop and work areas (it writes
// them one after another).
bool windowManagerReady(const std::string& display, int desktops);

// Every window is in the manager's _NET_CLIENT_LIST.
bool managed(const std::string& display, const std::vector<uint32_t>& windows);

// Polls `condition` every 5 ms until it holds or `limit` passes: for waiting
// on outside processes (the server, the manager, clients). The program itself
// answers the sync request instead.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// `environment` with DISPLAY replaced by `display`.
std::vector<std::string> withDisplay(const std::string& display);

}  // namespace velkor::xharness
