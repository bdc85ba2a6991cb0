// The window list of a real X desktop: the X test harness's display with
// 100 managed windows. Measures (median of 30 runs, wall time):
//   list        one window-list read (root properties + every window, pipelined)
//   list+reads  the list plus per-window title, frame and state reads through
//               Accessibility window elements (one element request at a time)
//   wmctrl      `wmctrl -lpG` in the same run, as an outside reference
// and prints both against wmctrl with their ratio. Own main: the numbers are
// compared with each other, which the benchmark library does not do.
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
#include "harness/XTestDisplay.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11WindowServer.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;

constexpr int kWindows = 100;
constexpr int kRuns = 30;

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
  auto display = xharness::XTestDisplay::start();
  if (!display) {
    std::fprintf(stderr, "X11WindowListBench: %s\n", display.error().c_str());
    return 1;
  }
  ::setenv("DISPLAY", (*display)->name().c_str(), 1);

  int result = 1;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_atom_t list = intern(c, "_NET_CLIENT_LIST"),
                   netName = intern(c, "_NET_WM_NAME"), utf8 = intern(c, "UTF8_STRING");
  {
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
  return result;
}

}  // namespace
}  // namespace velkor

int main() { return velkor::run(); }
