#pragma once
// Helpers of the x11 tests. Every test process runs against its own Xvfb and
// window manager, started by the environment in X11EnvironmentSupport.cpp
// before the first test and stopped after the last; DISPLAY names it.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ChildProcess.h"
#include "foundation/Geometry.h"
#include "platform/PostToMain.h"
#include "platform/x11/XConnection.h"

namespace velkor::x11test {

using namespace std::chrono_literals;

// A fresh connection to the test display (the test fails when there is none).
std::shared_ptr<XConnection> connect();

// Runs an independent tool (wmctrl, xprop, xdotool) and gives its standard
// output; a failing tool fails the test.
std::string runTool(const std::vector<std::string>& argv);

// Polls `condition` until it holds or `limit` passes; true when it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 2000ms);

// The window manager's _NET_CLIENT_LIST, read over a connection of its own.
std::vector<uint32_t> managedWindows();
// The Xvfb process of this test run (to pause it with SIGSTOP).
pid_t serverPid();

// A root or window property of 32-bit values (xprop -notype gives the same).
std::vector<uint32_t> cardinalProperty(uint32_t window, const std::string& property);

// Our test client with its windows; killed when destroyed.
class TestClient {
 public:
  // `args` are XTestClient options (see XTestClient.cpp). Waits until every
  // window is managed.
  static std::unique_ptr<TestClient> start(const std::vector<std::string>& args);
  ~TestClient();
  pid_t pid() const { return child_.pid(); }
  const std::vector<uint32_t>& windows() const { return windows_; }
  uint32_t window(size_t i = 0) const { return windows_.at(i); }
  // True once the client has exited (e.g. every window closed).
  bool exited();

 private:
  explicit TestClient(ChildProcess child) : child_(std::move(child)) {}
  ChildProcess child_;
  std::vector<uint32_t> windows_;
};

// The client area's root position as xwininfo reports it ("Absolute
// upper-left"). wmctrl -G and xdotool add the offset inside the frame a second
// time under a reparenting manager, so they serve for sizes only.
Point clientOrigin(uint32_t window);

// Parsed `wmctrl -lpG` line.
struct WmctrlWindow {
  uint32_t id = 0;
  int desktop = 0;
  int32_t pid = 0;
  int x = 0, y = 0, width = 0, height = 0;
  std::string title;
};
std::vector<WmctrlWindow> wmctrlList();

// Stands in for the main loop: the backends' reader threads post work, which
// runs on the test's thread when it drains the queue.
class MainQueue {
 public:
  PostToMain post();
  // Runs the posted work in order, including work posted meanwhile.
  void drain();

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> work_;
};

}  // namespace velkor::x11test
