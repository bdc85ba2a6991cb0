// The parallel enumeration over a simulated desktop with real worker threads:
// the readers of each application run on the map's workers and stop at the
// next step once the gate is cancelled.
#include <atomic>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "SimDesktopSupport.h"
#include "model/AXWindowEnumeration.h"
#include "model/AccessibleWindowReaders.h"
#include "model/WindowEnumerationGate.h"

namespace velkor {
namespace {

using nlohmann::json;

// Window ids run on from one application to the next: with three windows each, pid 100 has 1 to 3
// and pid 101 has 4 to 6. The first window of each application is its focused one and is not
// listed, so a reader that takes the list alone misses it. Needs windowsPerApp of at least 1, or
// focusedWindow names a window that does not exist.
json desktopWith(int apps, int windowsPerApp) {
  json processes = json::array(), applications = json::array(), windows = json::array();
  int id = 1;
  for (int i = 0; i < apps; ++i) {
    int pid = 100 + i;
    processes.push_back({{"pid", pid}, {"executable", "/usr/bin/app" + std::to_string(i)}, {"startSeconds", pid}});
    // The id is taken before the inner loop advances it, so it names the application's first
    // window.
    applications.push_back(
        {{"pid", pid}, {"bundleId", "local.app" + std::to_string(i)}, {"latency", 0.001}, {"focusedWindow", id}});
    for (int w = 0; w < windowsPerApp; ++w, ++id) {
      windows.push_back({{"id", id},
                         {"pid", pid},
                         {"title", "W" + std::to_string(id)},
                         {"frame", {10 * w, 10 * w, 300, 200}},
                         {"axListed", w != 0}});
    }
  }
  return {{"processes", processes}, {"applications", applications}, {"windows", windows}};
}

// One application's reading as the session does it: list (one retry), focused
// and main windows, then each window's frame, testing the gate before each step.
std::vector<uint32_t> readApplication(SimDesktop& desktop, int32_t pid, const WindowEnumerationGate& gate) {
  // Looks at the gate again on each call, so a cancel from another worker is seen between two
  // steps. It is also handed on, for the focused and main window reads.
  ShouldContinue shouldContinue = [&] { return !gate.isCancelled(); };
  // A reader that starts after the cancel sends no request; the cancel tests count on this.
  if (!shouldContinue()) return {};
  auto read = readAccessibleWindowsRetrying(desktop, pid, windowListTimeout);
  if (read.error != AXError::success || !read.windows) return {};
  auto windows = windowsIncludingMainAndFocused(desktop, pid, *read.windows, false, nullptr, shouldContinue);
  std::vector<uint32_t> ids;
  for (const auto& window : windows) {
    // Keeps the ids read so far, so a cancel halfway gives a partial result and not an empty one.
    if (!shouldContinue()) break;
    if (!accessibleFrame(*window)) continue;
    auto number = desktop.windowNumber(window);
    // A window whose number cannot be read still takes a place, as 0, so the size of the result
    // counts the windows that have a frame.
    ids.push_back(number.ok() ? *number : 0);
  }
  return ids;
}

// The order is that of the desktop's running applications; the positions given to map and the
// indices of its results refer to this list.
std::vector<int32_t> pids(SimDesktop& desktop) {
  std::vector<int32_t> out;
  for (const auto& app : desktop.runningApplications()) out.push_back(app->processIdentifier());
  return out;
}

TEST(WindowEnumerationSim, ReadsEveryApplicationOnceWithItsHiddenFocusedWindow) {
  VirtualClock clock;
  auto desktop = testing::simDesktop(clock, desktopWith(12, 3));
  ASSERT_TRUE(desktop);
  WindowEnumerationGate gate;
  std::mutex lock;
  // A multiset keeps repeats, so a position delivered twice would count as 2 and fail the check
  // below.
  std::multiset<size_t> delivered;
  auto apps = pids(*desktop);
  auto results = AXWindowEnumeration::map(
      apps, 4, {11, 3},
      [&](size_t position, const std::vector<uint32_t>&) {
        // Callbacks may overlap on different workers, and a multiset does not allow concurrent
        // inserts.
        std::lock_guard guard(lock);
        delivered.insert(position);
      },
      [&](const int32_t& pid) { return readApplication(*desktop, pid, gate); });
  ASSERT_EQ(results.size(), 12u);
  for (size_t i = 0; i < results.size(); ++i) {
    // Application 4 has windows 13, 14 and 15: the list gives 14 and 15, and the focused window 13
    // is added at the end.
    uint32_t first = static_cast<uint32_t>(i * 3 + 1);
    // The first window is missing from "AXWindows" but is the focused window.
    EXPECT_EQ(results[i], (std::vector<uint32_t>{first + 1, first + 2, first})) << "application " << i;
    EXPECT_EQ(delivered.count(i), 1u) << "application " << i;
  }
  // One list request per application: the retry must not run when the first read succeeds.
  EXPECT_EQ(desktop->requestCount("AXWindows"), 12u);
}

// A single worker makes the order repeatable and lets the lambda write to the order vector without
// a lock.
TEST(WindowEnumerationSim, OneWorkerTakesSelectedAndFrontmostFirstAndStopsAtTheCancel) {
  VirtualClock clock;
  auto desktop = testing::simDesktop(clock, desktopWith(6, 2));
  ASSERT_TRUE(desktop);
  WindowEnumerationGate gate;
  auto apps = pids(*desktop);
  std::vector<int32_t> order;
  // Position 4 is the selected row's application, 2 the frontmost; the gate is
  // cancelled while the third application is read.
  auto results = AXWindowEnumeration::map(apps, 1, {4, 2}, {}, [&](const int32_t& pid) {
    order.push_back(pid);
    // The cancel comes before the third application, pid 100, is read, so that one too must show
    // no requests below.
    if (order.size() == 3) gate.cancel();
    return readApplication(*desktop, pid, gate);
  });
  // The two preferred positions come first, then the rest in list order. The readers of the
  // remaining applications are still called after the cancel; they return empty at their own gate
  // test.
  EXPECT_EQ(order, (std::vector<int32_t>{104, 102, 100, 101, 103, 105}));
  for (int32_t pid : {100, 101, 103, 105}) {
    EXPECT_EQ(desktop->requestCount("AXWindows", pid) + desktop->requestCount("AXFocusedWindow", pid) +
                  desktop->requestCount("AXPosition", pid),
              0u)
        << "no Accessibility step after the cancel, process " << pid;
  }
  // Results are indexed by input position, not by reading order. The two windows are one listed
  // and one focused.
  EXPECT_EQ(results[4].size(), 2u);
  EXPECT_EQ(results[2].size(), 2u);
  for (size_t i : {0u, 1u, 3u, 5u}) EXPECT_TRUE(results[i].empty()) << i;
}

TEST(WindowEnumerationSim, ACancelDuringARunStopsEveryLaterStepOnEveryWorker) {
  VirtualClock clock;
  auto desktop = testing::simDesktop(clock, desktopWith(40, 4));
  ASSERT_TRUE(desktop);
  WindowEnumerationGate gate;
  auto apps = pids(*desktop);
  std::mutex lock;
  std::set<int32_t> startedAfterCancel;
  std::atomic<int> started{0};
  auto results = AXWindowEnumeration::map(apps, 4, {}, {}, [&](const int32_t& pid) {
    // The tenth reader to start cancels the gate, while the other workers may be in the middle of
    // their own applications.
    if (++started == 10) gate.cancel();
    // Records applications whose reader saw the cancel before sending anything. Those already
    // being read are left out, since they may rightly have requests in the log.
    if (gate.isCancelled()) {
      std::lock_guard guard(lock);
      startedAfterCancel.insert(pid);
    }
    return readApplication(*desktop, pid, gate);
  });
  ASSERT_EQ(results.size(), 40u);
  EXPECT_GE(startedAfterCancel.size(), 30u);
  for (int32_t pid : startedAfterCancel) {
    size_t requests = 0;
    // Window-number lookups are left out of the count, so the check covers the other requests.
    for (const auto& r : desktop->requestLog())
      if (r.pid == pid && r.name != "_windowNumber") ++requests;
    EXPECT_EQ(requests, 0u) << "process " << pid;
  }
}

TEST(WindowEnumerationSim, StressManySessionsOverOneDesktop) {
  // Concurrent readers over one desktop while faults come and go; under the
  // sanitizer build this is the data-race and lifetime check of the readers.
  VirtualClock clock;
  auto desktop = testing::simDesktop(clock, desktopWith(24, 5));
  ASSERT_TRUE(desktop);
  auto apps = pids(*desktop);
  for (int session = 0; session < 60; ++session) {
    SimFaultSpec fault;
    // The fault moves on by one application per session and wraps around: session 25 hits position
    // 1.
    fault.pid = apps[static_cast<size_t>(session) % apps.size()];
    fault.target = SimFaultSpec::Target::application;
    fault.name = "AXWindows";
    fault.error = session % 2 ? AXError::cannotComplete : AXError::attributeUnsupported;
    desktop->injectFault(fault);
    // A new gate per session, so a cancel in one session does not carry over to the next.
    auto gate = std::make_shared<WindowEnumerationGate>();
    std::atomic<int> delivered{0};
    auto results = AXWindowEnumeration::map(
        apps, 4, {session % 24, 0}, [&](size_t, const std::vector<uint32_t>&) { ++delivered; },
        [&](const int32_t& pid) {
          // Sessions 3, 10, 17 and so on are cancelled when the application at position 5 is
          // reached.
          if (session % 7 == 3 && pid == apps[5]) gate->cancel();
          return readApplication(*desktop, pid, *gate);
        });
    ASSERT_EQ(results.size(), apps.size());
    // Delivery is expected for cancelled sessions as well: an application whose reader returned
    // early still reports its empty or partial result.
    EXPECT_EQ(delivered.load(), static_cast<int>(apps.size()));
    // A cancelled session may leave several applications short, so the window counts are checked
    // in the others.
    if (session % 7 != 3) {
      size_t full = 0;
      // Five is a complete reading: four listed windows and the focused one.
      for (const auto& r : results) full += r.size() == 5 ? 1 : 0;
      // One application per session meets its fault; -25204 is retried away.
      EXPECT_GE(full, apps.size() - 1) << "session " << session;
    }
    desktop->clearRequestLog();
  }
}

}  // namespace
}  // namespace velkor
