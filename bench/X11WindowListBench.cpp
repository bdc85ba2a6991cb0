// The window list of a real X desktop: the X test harness's display with
// 100 managed windows. Measures (median of 30 runs, wall time):
//   list        one window-list read (root properties + every window, pipelined)
//   list+reads  the list plus per-window title, frame and state reads through
//               Accessibility window elements (one element request at a time)
//   wmctrl      `wmctrl -lpG` in the same run, as an outside reference
//   desktops    the desktop of every window right after a list, as a session
//               marks its rows on another desktop: asked of the server, and
//               taken from the list's pass as the program is wired; and
//               one window at a time, as the current-desktop filter asks
// and prints both against wmctrl with their ratio. Own main: the numbers are
// compared with each other, which the benchmark library does not do.
// Usage: X11WindowListBench [WINDOWS]   (100 by default)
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
#include "platform/x11/X11SpacesSource.h"
#include "platform/x11/X11WindowServer.h"
#include "platform/x11/XClientPidIndex.h"
#include "spaces/SpaceMembershipReader.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;

constexpr int kDefaultWindows = 100;
constexpr int kRuns = 30;

// `before` runs ahead of each timed run, untimed.
template <typename F, typename B = void (*)()>
double medianMs(
    F run, B before = [] {}) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    before();
    auto t0 = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

int run(int windows) {
  auto display = xharness::XTestDisplay::start();
  if (!display) {
    std::fprintf(stderr, "X11WindowListBench: %s\n", display.error().c_str());
    return 1;
  }
  ::setenv("DISPLAY", (*display)->name().c_str(), 1);

  // The windows come from the harness's window client, one process for all.
  std::vector<std::string> args;
  for (int i = 0; i < windows; ++i)
    args.insert(args.end(),
                {"--window", "--title", "Window " + std::to_string(i) + " — ünïcode", "--class", "bench.Bench",
                 "--geometry", std::to_string(10 + i * 5) + "," + std::to_string(10 + i * 3) + ",300,200"});
  auto client = xharness::startClient(args, (*display)->name(), 20s);
  if (!client) {
    std::fprintf(stderr, "X11WindowListBench: %s\n", client.error().c_str());
    return 1;
  }
  const std::string name = (*display)->name();
  int result = 1;
  {
    if (!xharness::pollUntil([&] { return xharness::managed(name, client->windows); }, 20s)) {
      std::fprintf(stderr, "the windows were not all managed (%zu)\n",
                   xharness::cardinalProperty(name, 0, "_NET_CLIENT_LIST").size());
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
        // A session's marks: every window's desktop right after its list.
        auto index = std::make_shared<XClientPidIndex>(x.value());
        X11WindowServer listing(x.value(), index);
        auto asked = SpaceMembershipReader::create(std::make_shared<X11SpacesSource>(x.value()));
        auto fromPass = SpaceMembershipReader::create(std::make_shared<X11SpacesSource>(x.value(), index));
        std::vector<uint32_t> numbers;
        if (auto entries = server.windowList())
          for (auto& e : *entries) numbers.push_back(*e.at(windowkey::number).uint32());
        bool desktopsRead = asked && fromPass;
        auto desktopsMs = [&](const SpaceMembershipReader& reader) {
          return medianMs([&] { desktopsRead = desktopsRead && reader.spacesOfEach(numbers).size() == numbers.size(); },
                          [&] { (void)listing.screenWindows(); });
        };
        const double askedMs = asked ? desktopsMs(*asked) : 0;
        const double fromPassMs = fromPass ? desktopsMs(*fromPass) : 0;
        // The current-desktop filter asks one window at a time.
        auto eachMs = [&](const SpaceMembershipReader& reader) {
          return medianMs(
              [&] {
                for (uint32_t n : numbers) desktopsRead = desktopsRead && reader.spaces(n).has_value();
              },
              [&] { (void)listing.screenWindows(); });
        };
        const double eachAskedMs = asked ? eachMs(*asked) : 0;
        const double eachFromPassMs = fromPass ? eachMs(*fromPass) : 0;
        std::printf("X11 window list, %zu windows, median of %d runs\n", listed, kRuns);
        std::printf("  list (pipelined)              %8.3f ms   ratio to wmctrl %.2f\n", listMs, listMs / wmctrlMs);
        std::printf("  list + per-window AX reads    %8.3f ms   ratio to wmctrl %.2f\n", readsMs, readsMs / wmctrlMs);
        std::printf("  wmctrl -lpG (process spawn)   %8.3f ms\n", wmctrlMs);
        std::printf("  desktops after a list, asked  %8.3f ms\n", askedMs);
        std::printf("  desktops from the list's pass %8.3f ms\n", fromPassMs);
        std::printf("  one by one, asked             %8.3f ms\n", eachAskedMs);
        std::printf("  one by one, from the pass     %8.3f ms\n", eachFromPassMs);
        result = listed == size_t(windows) && desktopsRead ? 0 : 1;
      }
    }
  }
  client->process.kill();
  return result;
}

}  // namespace
}  // namespace velkor

int main(int argc, char** argv) {
  const int windows = argc > 1 ? std::atoi(argv[1]) : velkor::kDefaultWindows;
  if (windows < 1) {
    std::fprintf(stderr, "usage: X11WindowListBench [WINDOWS]\n");
    return 2;
  }
  return velkor::run(windows);
}
