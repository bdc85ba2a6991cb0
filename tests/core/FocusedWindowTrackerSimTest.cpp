// The focused-window observer and the recent-window history: what is recorded,
// the capture and installation jobs (one running, one waiting), termination
// and number reuse.
#include <gtest/gtest.h>

#include "TrackingFixture.h"

namespace velkor::testing {
namespace {

using J = nlohmann::json;

// Tests that need a job left unfinished post to the desktop and call loop.runUntilIdle(), which
// leaves background jobs in exec.utility. The helpers here settle instead, so that those jobs are
// done and the history can be read at once.
class FocusedWindowTrackerTest : public TrackingFixture {
 protected:
  // Starts and lets the seed's installation and first capture finish.
  void startObserving() {
    start();
    settle();
  }
  // Only for changes whose capture should be complete on return. To look at the waiting or running
  // state, call desktop->focusWindow() and run just the loop.
  void focus(uint32_t window) {
    desktop->focusWindow(window);
    settle();
  }
  void activate(int32_t pid) {
    desktop->activate(pid);
    settle();
  }
};

TEST_F(FocusedWindowTrackerTest, FocusChangesOfTheFrontmostApplicationAreRecordedNewestFirst) {
  build();
  startObserving();
  EXPECT_EQ(tracking.focus->focusObserverPID, 101);
  EXPECT_EQ(tracking.focus->focusObserverIdentity, identityOf(101));
  ASSERT_NE(tracking.focus->focusObserver, nullptr);
  EXPECT_TRUE(tracking.focus->focusObserver->isScheduled());
  EXPECT_EQ(recentWindowIDs(), (std::vector<uint32_t>{11}));

  focus(12);
  EXPECT_EQ(recentWindowIDs(), (std::vector<uint32_t>{12, 11}));
  focus(11);  // the same window again: one entry, at the front
  EXPECT_EQ(recentWindowIDs(), (std::vector<uint32_t>{11, 12}));

  // Held across the switch so the old observer can still be asked whether it is scheduled after
  // the tracker has replaced it with the one for 102.
  auto previous = tracking.focus->focusObserver;
  activate(102);
  // No focus change was sent for 102. Window 21 gets in through the first capture that follows the
  // installation of an observer.
  EXPECT_EQ(recentWindowIDs(), (std::vector<uint32_t>{21, 11, 12}));
  EXPECT_FALSE(previous->isScheduled());

  // 101 is no longer in front: its focus changes are not heard.
  focus(12);
  EXPECT_EQ(recentWindowIDs(), (std::vector<uint32_t>{21, 11, 12}));
  // Each entry carries the identity of its process, not just a window number, which later lets
  // entries be told apart when a process number is reused.
  EXPECT_EQ(tracking.focus->recentWindows.front().process, identityOf(102));
}

TEST_F(FocusedWindowTrackerTest, ApplicationFilterDecidesWhoseFocusIsRecorded) {
  struct Case {
    const char* name;
    int32_t pid;
    uint32_t window;
    bool includeAccessory;
    std::vector<std::string> excluded;
    int32_t ownPID;
    bool recorded;
  };
  const Case cases[] = {
      {"regular", 102, 21, false, {}, 999, true},
      {"excluded", 102, 21, false, {"local.test.mail"}, 999, false},
      {"own process", 102, 21, false, {}, 102, false},
      {"accessory, not listed", 103, 31, false, {}, 999, false},
      {"accessory, listed, standard window", 103, 31, true, {}, 999, true},
      {"accessory, listed, other subrole", 103, 32, true, {}, 999, false},
      {"regular, other subrole", 105, 52, false, {}, 999, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The tracking parts of the previous case go before build() runs again, so no history or
    // observer carries over into the next row.
    tracking = {};
    auto windows = trackingScenario()["windows"];
    // A dialog of a regular application. Together with window 32 it shows that the subrole matters
    // only for accessory applications: 52 is recorded, 32 is not.
    windows.push_back({{"id", 52}, {"pid", 105}, {"subrole", "AXDialog"}});
    build({{"windows", windows}}, c.ownPID);
    includeAccessoryApps(c.includeAccessory);
    exclude(c.excluded);
    startObserving();
    desktop->activate(c.pid);
    desktop->focusWindow(c.window);
    settle();
    // Comparing only the front entry works because the seed's capture of 101 comes first: a
    // refused window leaves 11 in front, and front() has something to return.
    EXPECT_EQ(recentWindowIDs().front() == c.window, c.recorded);
    // Window 32 is left out because its application is accepted and only the window is refused, so
    // the observation of 103 has no reason to stop. In the other refused cases the application
    // itself is filtered out.
    if (!c.recorded && c.window != 32) {
      EXPECT_FALSE(tracking.focus->focusObserverPID.has_value()) << "the observation stops";
    }
  }
}

TEST_F(FocusedWindowTrackerTest, UnconfirmedFocusedElementIsNotRecorded) {
  struct Case {
    const char* name;
    J window;
    J faults;
    bool windowNumberFunction;
    bool recorded;
  };
  // A capture reads the focused window twice. In the last row "skip" 1 lets the first read through
  // and fails the second with -25204, so one good read is not enough to record a window.
  const Case cases[] = {
      {"plain window", {{"id", 22}, {"pid", 102}}, J::array(), true, true},
      {"role is not a window", {{"id", 22}, {"pid", 102}, {"role", "AXSheet"}}, J::array(), true, false},
      {"window number 0", {{"id", 22}, {"pid", 102}, {"axWindowNumber", 0}}, J::array(), true, false},
      {"window number unavailable", {{"id", 22}, {"pid", 102}}, J::array(), false, false},
      {"second focus read fails",
       {{"id", 22}, {"pid", 102}},
       J::array({{{"pid", 102}, {"attribute", "AXFocusedWindow"}, {"skip", 1}, {"error", -25204}}}),
       true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tracking = {};
    auto windows = trackingScenario()["windows"];
    windows.insert(windows.begin(), c.window);
    auto apps = trackingScenario()["applications"];
    // Makes 22 the focused window of 102 beforehand, so activating the application is enough to
    // have it captured and no separate focus change is needed.
    apps[1]["focusedWindow"] = 22;
    build({{"windows", windows},
           {"applications", apps},
           {"faults", c.faults},
           {"functions", {{"windowNumber", c.windowNumberFunction}}}});
    startObserving();
    activate(102);
    auto ids = recentWindowIDs();
    EXPECT_EQ(std::find(ids.begin(), ids.end(), 22u) != ids.end(), c.recorded);
  }
}

TEST_F(FocusedWindowTrackerTest, RecentWindowsKeepOneEntryPerWindowAndAtMost128) {
  auto windows = J::array();
  // Creates 1000 to 1129, which is 130 windows. The loop below records only up to 1128, so the
  // element of 1129 stays unused for the replacement checks.
  for (uint32_t id = 1000; id < 1130; ++id) windows.push_back({{"id", id}, {"pid", 105}});
  windows.push_back({{"id", 11}, {"pid", 101}});
  build({{"windows", windows}});
  auto& focusTracker = *tracking.focus;
  auto notes = identityOf(105);
  // Calls the history directly, without observer or capture jobs. 1000 to 1128 makes 129 entries,
  // one over the limit of 128, so 1000 falls out and 1001 becomes the oldest.
  for (uint32_t id = 1000; id < 1129; ++id) focusTracker.rememberRecentWindow(notes, id, desktop->windowElement(id));
  ASSERT_EQ(focusTracker.recentWindows.size(), 128u);
  EXPECT_EQ(focusTracker.recentWindows.front().id, 1128u);
  EXPECT_EQ(focusTracker.recentWindows.back().id, 1001u) << "the 129th pushed out the oldest";

  // Same number, another element: replaces. Same element, another number: replaces.
  focusTracker.rememberRecentWindow(notes, 1050, desktop->windowElement(1129));
  // 1050 was already in the full list, so the new entry takes the place of the old one and nothing
  // else is pushed out.
  EXPECT_EQ(focusTracker.recentWindows.size(), 128u);
  EXPECT_EQ(focusTracker.recentWindows.front().id, 1050u);
  // The element of 1129 is stored under 1050 at this point. Recording it as 4242 has to remove
  // that entry, or one window would be listed under two numbers.
  focusTracker.rememberRecentWindow(notes, 4242, desktop->windowElement(1129));
  EXPECT_EQ(focusTracker.recentWindows.size(), 128u);
  EXPECT_EQ(focusTracker.recentWindows.front().id, 4242u);
  EXPECT_EQ(std::count_if(focusTracker.recentWindows.begin(), focusTracker.recentWindows.end(),
                          [](auto& e) { return e.id == 1050; }),
            0);

  // The same number under another process identity is another window.
  focusTracker.rememberRecentWindow(identityOf(101), 4242, desktop->windowElement(11));
  EXPECT_EQ(focusTracker.recentWindows[0].process, identityOf(101));
  // The entry of 105 with the same number is still there, moved to second place, so a number alone
  // must not be used to find duplicates.
  EXPECT_EQ(focusTracker.recentWindows[1].id, 4242u);

  // Refused: number 0, a process that is no longer current.
  auto before = recentWindowIDs();
  focusTracker.rememberRecentWindow(notes, 0, desktop->windowElement(1000));
  auto stale = notes;
  // The process number stays the same and only the start time differs, by one microsecond. That is
  // enough to make it a different process.
  stale.startMicroseconds += 1;
  focusTracker.rememberRecentWindow(stale, 7, desktop->windowElement(1000));
  EXPECT_EQ(recentWindowIDs(), before);
}

TEST_F(FocusedWindowTrackerTest, FocusChangesDuringACaptureLeadToExactlyOneMoreCapture) {
  build();
  startObserving();
  // Clears the reads made by the installation and first capture, so the count at the end covers
  // only the captures caused below.
  desktop->clearRequestLog();

  // Queues the first capture. The three changes in the loop then find it unfinished and only set
  // the pending flag, so four focus changes end in two captures instead of four.
  desktop->focusWindow(12);
  loop.runUntilIdle();
  ASSERT_EQ(exec.utility.pendingCount(), 1u);
  ASSERT_TRUE(tracking.focus->focusCaptureToken.has_value());
  for (uint32_t window : {11u, 12u, 11u}) {
    desktop->focusWindow(window);
    loop.runUntilIdle();
    EXPECT_EQ(exec.utility.pendingCount(), 1u) << "one capture runs, one waits";
    EXPECT_TRUE(tracking.focus->focusCapturePending);
  }
  // The running capture read 11 (the focus of the moment it ran) but counts no more.
  ASSERT_TRUE(exec.utility.runOne());
  loop.runUntilIdle();
  // This 11 is the entry from the seed's capture. Window 12 had the focus twice in between but
  // never at the moment a capture ran, so it does not show up.
  EXPECT_EQ(recentWindowIDs(), (std::vector<uint32_t>{11}));
  EXPECT_FALSE(tracking.focus->focusCapturePending);
  // When the first capture handed back, the waiting request became a job of its own: the flag is
  // cleared and one task is queued again.
  ASSERT_EQ(exec.utility.pendingCount(), 1u);
  ASSERT_TRUE(exec.utility.runOne());
  loop.runUntilIdle();
  EXPECT_EQ(exec.utility.pendingCount(), 0u);
  EXPECT_FALSE(tracking.focus->focusCaptureToken.has_value());
  EXPECT_EQ(desktop->requestCount(ax::focusedWindow, 101), 4u) << "two captures, two reads each";
  EXPECT_EQ(recentWindowIDs(), (std::vector<uint32_t>{11}));
}

TEST_F(FocusedWindowTrackerTest, ObservingTheObservedApplicationAgainChangesNothing) {
  build();
  startObserving();
  auto generation = tracking.focus->focusObserverGeneration;
  auto observer = tracking.focus->focusObserver;
  desktop->clearRequestLog();
  tracking.focus->observeFocusedWindows(app(101));
  // Checked before settling, since a job that was queued and then did nothing would no longer be
  // visible afterwards.
  EXPECT_EQ(exec.utility.pendingCount(), 0u);
  settle();
  EXPECT_EQ(tracking.focus->focusObserverGeneration, generation);
  EXPECT_EQ(tracking.focus->focusObserver, observer);
  EXPECT_EQ(desktop->requestCount(ax::focusedWindow), 0u);
}

TEST_F(FocusedWindowTrackerTest, AtMostOneInstallationRunsAndOneWaits) {
  build();
  start();  // the seed's installation for 101 is queued, not run
  ASSERT_EQ(exec.utility.pendingCount(), 1u);
  for (int32_t pid : {102, 105, 102}) {
    desktop->activate(pid);
    // Only the loop runs, so the seed's installation stays unfinished through all three
    // activations. Each new one replaces the waiting request instead of adding a job.
    loop.runUntilIdle();
    EXPECT_EQ(exec.utility.pendingCount(), 1u) << "activating " << pid;
    // The number changes as soon as an application is chosen, before its observer exists. A set
    // focusObserverPID therefore does not mean that an observer is installed.
    EXPECT_EQ(tracking.focus->focusObserverPID, pid);
    EXPECT_TRUE(tracking.focus->focusObserverPending);
  }
  // The voided installation hands back; only the latest request follows it.
  size_t jobs = 0;
  while (exec.utility.runOne()) {
    ++jobs;
    // The next job is posted only after the finished one has handed back on the loop. Without this
    // step the while loop would end after the first job.
    loop.runUntilIdle();
    EXPECT_LE(exec.utility.pendingCount(), 1u);
  }
  EXPECT_EQ(jobs, 3u) << "voided installation, installation for 102, its capture";
  EXPECT_EQ(tracking.focus->focusObserverPID, 102);
  ASSERT_NE(tracking.focus->focusObserver, nullptr);
  EXPECT_EQ(tracking.focus->focusObserver->pid(), 102);
  // Window 21 alone: 101 was voided before its first capture, and 105 was replaced while waiting
  // and never installed.
  EXPECT_EQ(recentWindowIDs(), (std::vector<uint32_t>{21}));
}

// Runs the newest task first, as worker threads may finish out of order.
class NewestFirstExecutor : public Executor {
 public:
  // Tasks are only stored. One left in the list stands for a job still running on another thread.
  void post(Task task) override { tasks.push_back(std::move(task)); }
  bool runNewest() {
    if (tasks.empty()) return false;
    // Moved out and removed before it runs, because a task may post another one. Popping
    // afterwards would then drop the new task instead of this one.
    Task task = std::move(tasks.back());
    tasks.pop_back();
    task();
    return true;
  }
  std::vector<Task> tasks;
};

TEST_F(FocusedWindowTrackerTest, CaptureAfterAStopWaitsForTheVoidedOneStillRunning) {
  NewestFirstExecutor utility;
  // Set ahead of build() so that the tracker's background jobs land in this list, where the test
  // chooses their order.
  utilityOverride = &utility;
  build();
  start();
  ASSERT_TRUE(utility.runNewest());  // installation for 101
  loop.runUntilIdle();
  ASSERT_EQ(utility.tasks.size(), 1u);  // its first capture, still running

  desktop->activate(102);  // stops the observation: that capture is void
  loop.runUntilIdle();
  EXPECT_FALSE(tracking.focus->focusCaptureToken.has_value());
  // The voided capture of 101 is at the front and the installation for 102 at the back, so
  // runNewest() finishes the later job first.
  ASSERT_EQ(utility.tasks.size(), 2u);
  ASSERT_TRUE(utility.runNewest());  // the installation for 102 finishes first
  loop.runUntilIdle();
  ASSERT_NE(tracking.focus->focusObserver, nullptr);
  EXPECT_EQ(utility.tasks.size(), 1u) << "the new capture waits for the voided one";
  // Stopping cleared the token but the old job still takes up the only running place. The pending
  // flag keeps the new capture until that job hands back.
  EXPECT_TRUE(tracking.focus->focusCapturePending);

  ASSERT_TRUE(utility.runNewest());  // the voided capture hands back
  loop.runUntilIdle();
  EXPECT_TRUE(recentWindowIDs().empty()) << "its result is dropped";
  ASSERT_EQ(utility.tasks.size(), 1u);
  ASSERT_TRUE(utility.runNewest());
  loop.runUntilIdle();
  EXPECT_TRUE(utility.tasks.empty());
  EXPECT_EQ(recentWindowIDs(), (std::vector<uint32_t>{21}));
}

TEST_F(FocusedWindowTrackerTest, TerminationStopsTheObserverOnlyWhenItsProcessIsGone) {
  build();
  startObserving();
  // Sends the notification without ending the process, to show that the tracker checks whether the
  // process is gone and does not rely on the notification alone.
  desktop->postWorkspaceNotification(WorkspaceNotification::didTerminateApplication, 101);
  loop.runUntilIdle();
  EXPECT_EQ(tracking.focus->focusObserverPID, 101) << "the process still runs";
  EXPECT_NE(tracking.focus->focusObserver, nullptr);

  auto observer = tracking.focus->focusObserver;
  desktop->exitProcess(101);
  // Running the loop is enough here: stopping the observation does not depend on a background job.
  loop.runUntilIdle();
  EXPECT_FALSE(tracking.focus->focusObserverPID.has_value());
  EXPECT_FALSE(observer->isScheduled());
}

TEST_F(FocusedWindowTrackerTest, ReusedNumberInheritsNoRecentWindows) {
  build();
  startObserving();
  activate(102);
  activate(105);
  ASSERT_EQ(recentWindowIDs(), (std::vector<uint32_t>{51, 21, 11}));

  // Process number 102 now belongs to another program with a different identity. Only entry 21
  // goes, and the remaining entries keep their order.
  relaunchAsOtherProgram(102);
  settle();
  EXPECT_EQ(recentWindowIDs(), (std::vector<uint32_t>{51, 11}));
  for (auto& entry : tracking.focus->recentWindows) EXPECT_NE(entry.process.pid, 102);
}

TEST_F(FocusedWindowTrackerTest, NothingIsCapturedOrRecordedWhileASessionIsOpen) {
  build();
  startObserving();
  desktop->focusWindow(12);
  loop.runUntilIdle();
  ASSERT_EQ(exec.utility.pendingCount(), 1u);
  // Set after the capture was queued, so the check has to be made again when the result arrives.
  // Testing only at the start would let window 12 into the history.
  host.isActive = true;  // a session opens while the capture runs
  settle();
  desktop->focusWindow(11);
  settle();
  EXPECT_EQ(exec.utility.pendingCount(), 0u);
  EXPECT_EQ(recentWindowIDs(), (std::vector<uint32_t>{11}));  // only the capture from before
  host.isActive = false;
  // The focus went back to 11 while the session was open, so this is a real change. It shows that
  // the observer survived the session and recording resumes without a new activation.
  focus(12);
  EXPECT_EQ(recentWindowIDs(), (std::vector<uint32_t>{12, 11}));
}

}  // namespace
}  // namespace velkor::testing
