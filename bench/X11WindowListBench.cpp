// The window list of a real X desktop: Xvfb with the test window manager and
// 100 managed windows. Measures (median of 30 runs, wall time):
//   list        one window-list read (root properties + every window, pipelined)
//   list+reads  the list plus per-window title, frame and state reads through
//               Accessibility window elements (one element request at a time)
//   wmctrl      `wmctrl -lpG` in the same run, as an outside reference
// and prints both against wmctrl with their ratio. Own main: the numbers are
// compared with each other, which the benchmark library does not do.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ChildProcess.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11WindowServer.h"

extern char** environ;

namespace velkor {
namespace {

using namespace std::chrono_literals;

constexpr int kWindows = 100;
constexpr int kRuns = 30;

pid_t spawnQuiet(const std::vector<std::string>& argv, int stdoutFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 100 && ::waitpid(pid, nullptr, WNOHANG) != pid; ++i) std::this_thread::sleep_for(10ms);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, WNOHANG);
}

template <typename F>
bool waitFor(F condition, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

size_t rootListLength(xcb_connection_t* c, xcb_window_t root, xcb_atom_t atom) {
  auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom, XCB_ATOM_WINDOW, 0, 1 << 16), nullptr);
  size_t n = r ? size_t(xcb_get_property_value_length(r)) / 4 : 0;
  std::free(r);
  return n;
}

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  xcb_atom_t a = r ? r->atom : 0;
  std::free(r);
  return a;
}

template <typename F>
double medianMs(F run) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

int run() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return 1;
  pid_t xvfb = spawnQuiet({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "+extension", "RANDR",
                           "-nolisten", "tcp", "-noreset"},
                          fds[1]);
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
    char buf[16];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, size_t(n));
  }
  ::close(fds[0]);
  if (xvfb < 0 || number.find('\n') == std::string::npos) {
    std::fprintf(stderr, "Xvfb did not start\n");
    stop(xvfb);
    return 1;
  }
  number.resize(number.find('\n'));
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  auto rc = std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/x11/openbox-rc.xml";
  pid_t wm = spawnQuiet({"openbox", "--sm-disable", "--config-file", rc.string()}, -1);

  int result = 1;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_atom_t check = intern(c, "_NET_SUPPORTING_WM_CHECK"), list = intern(c, "_NET_CLIENT_LIST"),
                   netName = intern(c, "_NET_WM_NAME"), utf8 = intern(c, "UTF8_STRING");
  // Ready once the check window is there and the desktops are set up, as the
  // x11 tests wait for it.
  const xcb_atom_t desktops = intern(c, "_NET_NUMBER_OF_DESKTOPS");
  auto cardinal = [&](xcb_atom_t a) {
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, screen->root, a, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    uint32_t v = r && xcb_get_property_value_length(r) == 4 ? *static_cast<uint32_t*>(xcb_get_property_value(r)) : 0;
    std::free(r);
    return v;
  };
  if (!waitFor([&] { return rootListLength(c, screen->root, check) == 1 && cardinal(desktops) == 2; }, 10s)) {
    std::fprintf(stderr, "the window manager did not come up\n");
  } else {
    for (int i = 0; i < kWindows; ++i) {
      xcb_window_t w = xcb_generate_id(c);
      xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(10 + i * 5), int16_t(10 + i * 3), 300, 200,
                        0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
      std::string title = "Window " + std::to_string(i) + " — ünïcode";
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netName, utf8, 8, uint32_t(title.size()), title.data());
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, 12, "bench\0Bench\0");
      xcb_map_window(c, w);
    }
    xcb_flush(c);
    if (!waitFor([&] { return rootListLength(c, screen->root, list) == size_t(kWindows); }, 20s)) {
      std::fprintf(stderr, "the windows were not all managed (%zu)\n", rootListLength(c, screen->root, list));
    } else {
      auto x = XConnection::open();
      if (x) {
        X11WindowServer server(x.value());
        X11Accessibility ax(x.value(), postInline());
        size_t listed = 0;
        double listMs = medianMs([&] { listed = server.windowList()->size(); });
        double readsMs = medianMs([&] {
          auto entries = server.windowList();
          for (auto& e : *entries) {
            auto w = ax.windowElement(*e.at(windowkey::number).uint32());
            (void)w->copyAttribute(ax::title);
            (void)w->copyAttribute(ax::position);
            (void)w->copyAttribute(ax::size);
            (void)w->copyAttribute(ax::minimized);
          }
        });
        double wmctrlMs = medianMs([&] {
          SpawnOptions options;
          options.argv = {"wmctrl", "-lpG"};
          auto child = ChildProcess::spawn(options);
          if (child) (void)child->communicate();
        });
        std::printf("X11 window list, %zu windows, median of %d runs\n", listed, kRuns);
        std::printf("  list (pipelined)              %8.3f ms   ratio to wmctrl %.2f\n", listMs, listMs / wmctrlMs);
        std::printf("  list + per-window AX reads    %8.3f ms   ratio to wmctrl %.2f\n", readsMs, readsMs / wmctrlMs);
        std::printf("  wmctrl -lpG (process spawn)   %8.3f ms\n", wmctrlMs);
        result = listed == size_t(kWindows) ? 0 : 1;
      }
    }
  }
  xcb_disconnect(c);
  stop(wm);
  stop(xvfb);
  return result;
}

}  // namespace
}  // namespace velkor

int main() { return velkor::run(); }
