// Application recency between sessions: activations, the 0.1 s re-check,
// filters, terminations with the delayed removal, and number reuse.
#include <gtest/gtest.h>

#include "TrackingFixture.h"

namespace velkor::testing {
namespace {

using Key = RecentApplicationKey;

// The order matters: recent lists the newest application first, and so must the numbers given
// here.
std::vector<Key> keys(std::initializer_list<int32_t> pids) {
  std::vector<Key> out;
  for (int32_t pid : pids) out.push_back(Key::process(pid));
  return out;
}

class ApplicationRecencyTest : public TrackingFixture {};

TEST_F(ApplicationRecencyTest, StartSeedsFrontmostAndActivationsMoveKeysToTheFront) {
  build();
  host.sidebarOn = true;
  start();
  settle();
  EXPECT_EQ(tracking.recency->recent, keys({101}));
  EXPECT_EQ(tracking.recency->sidebarFrontApp, app(101));

  struct Step {
    int32_t activate;
    std::vector<Key> expected;
  };
  const Step steps[] = {
      {102, keys({102, 101})},
      {105, keys({105, 102, 101})},
      {105, keys({105, 102, 101})},  // already first: unchanged
      {101, keys({101, 105, 102})},  // from the back: the others move back one place
  };
  // Counting starts after start-up. Each step then has to add exactly one reorder, even the
  // repeated 105 that leaves the order as it was.
  int reorders = host.reorders;
  for (const auto& step : steps) {
    // The application is put in front before the notice goes out. In the other order the notice
    // would count as early and wait for the re-check that the next test covers.
    makeFrontmostQuietly(step.activate);
    desktop->postWorkspaceNotification(WorkspaceNotification::didActivateApplication, step.activate);
    loop.runUntilIdle();  // handled at once: the application is already in front
    EXPECT_EQ(tracking.recency->recent, step.expected) << "after activating " << step.activate;
    EXPECT_EQ(tracking.recency->sidebarFrontApp, app(step.activate));
    EXPECT_EQ(host.reorders, ++reorders);
  }
  EXPECT_EQ(host.frontAppChanges, 4);  // seed, 102, 105, 101 (105 twice counts once)
}

TEST_F(ApplicationRecencyTest, EarlyActivationIsCheckedOnceATenthOfASecondLater) {
  struct Case {
    const char* name;
    // Seconds from the notice until 102 really comes to the front. The re-check happens at 0.1, so
    // 0.05 is in time and 0.15 is too late.
    double frontAfter;  // < 0: never
    bool tracked;
  };
  const Case cases[] = {
      {"in front within 0.1 s", 0.05, true},
      {"in front only after the re-check", 0.15, false},
      {"never in front", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the trackers of the previous case before build prepares the next one, so no pending
    // re-check carries over.
    tracking = {};
    build();
    start();
    settle();
    // 101 is still in front when this notice for 102 arrives, which is what makes it early.
    desktop->postWorkspaceNotification(WorkspaceNotification::didActivateApplication, 102);
    loop.runUntilIdle();
    EXPECT_EQ(tracking.recency->recent, keys({101}));
    if (c.frontAfter >= 0 && c.frontAfter < 0.1) {
      advance(c.frontAfter);
      makeFrontmostQuietly(102);
      // For 0.05 this step is 0.049, which brings the clock to 0.099, just short of the re-check.
      // The last 0.001 then reaches it.
      advance(0.1 - c.frontAfter - 0.001);
      EXPECT_EQ(tracking.recency->recent, keys({101})) << "not before 0.1 s";
      advance(0.001);
    } else if (c.frontAfter >= 0) {
      // By 0.15 the single re-check has already found 101 in front. The change that follows sends
      // no notice, so nothing looks again.
      advance(c.frontAfter);
      makeFrontmostQuietly(102);
    }
    advance(1.0);
    settle();
    EXPECT_EQ(tracking.recency->recent, c.tracked ? keys({102, 101}) : keys({101}));
    // A lost activation warms nothing: the only warm-up was the seed's.
    EXPECT_EQ(desktop->requestCount(ax::windows, 102), c.tracked ? 1u : 0u);
    loop.runUntilIdle();
  }
}

TEST_F(ApplicationRecencyTest, PolicyFilterDecidesWhatIsRecorded) {
  struct Case {
    const char* name;
    int32_t pid;
    bool includeAccessory;
    bool recorded;
  };
  const Case cases[] = {
      {"accessory, not listed", 103, false, false},
      {"accessory, listed", 103, true, true},
      {"prohibited, even with accessory listed", 104, true, false},
      {"regular", 102, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tracking = {};
    // The application is in front from the beginning, so its notice is never early and only the
    // policy filter can keep it out.
    build({{"frontmost", c.pid}});
    includeAccessoryApps(c.includeAccessory);
    // Only the observer is registered here. start would seed the list with the frontmost
    // application and hide whether the notice was recorded.
    tracking.recency->observeWorkspaceActivations();
    desktop->postWorkspaceNotification(WorkspaceNotification::didActivateApplication, c.pid);
    loop.runUntilIdle();
    EXPECT_EQ(tracking.recency->recent, c.recorded ? keys({c.pid}) : keys({}));
    EXPECT_EQ(tracking.recency->sidebarFrontApp != nullptr, c.recorded);
    // A filtered application must leave no trace: no key, no sidebar application and no scheduled
    // cache warm-up.
    EXPECT_EQ(tracking.cache->cacheWarmScheduled.has_value(), c.recorded);
  }
}

TEST_F(ApplicationRecencyTest, OwnApplicationReachesOnlyTheFocusObserver) {
  build({}, /*ownPID=*/102);
  start();
  settle();
  ASSERT_EQ(tracking.focus->focusObserverPID, 101);
  // Start-up may already have set this, so the test compares it before and after. An unchanged
  // value shows that coming to the front itself scheduled no warm-up.
  auto scheduled = tracking.cache->cacheWarmScheduled;

  desktop->activate(102);
  loop.runUntilIdle();
  EXPECT_EQ(tracking.recency->recent, keys({101}));
  EXPECT_EQ(tracking.recency->sidebarFrontApp, app(101));
  EXPECT_EQ(tracking.cache->cacheWarmScheduled, scheduled);
  // The observer heard about it and stopped watching the previous application.
  EXPECT_FALSE(tracking.focus->focusObserverPID.has_value());
  EXPECT_EQ(tracking.focus->focusObserver, nullptr);
}

TEST_F(ApplicationRecencyTest, TerminationRemovesTheKeyATenthOfASecondLater) {
  build();
  host.sidebarOn = true;
  start();
  desktop->activate(102);
  loop.runUntilIdle();
  ASSERT_EQ(tracking.recency->recent, keys({102, 101}));

  desktop->exitProcess(102);
  // This handles the quit notice but leaves the delayed removal waiting, so 102 is still listed at
  // 0.099 s and gone at 0.1 s.
  loop.runUntilIdle();
  advance(0.099);
  EXPECT_EQ(tracking.recency->recent, keys({102, 101}));
  advance(0.001);
  EXPECT_EQ(tracking.recency->recent, keys({101}));
  EXPECT_EQ(host.lastRefreshResets, 1);
}

// A later process that takes the number of one that quit is another
// application: it must not inherit the quitting one's place.
TEST_F(ApplicationRecencyTest, ReusedNumberDoesNotKeepTheQuitProcessesPlace) {
  struct Case {
    const char* name;
    bool reuse;            // a new process takes the number within 0.1 s
    bool activateNew;      // and comes to the front before the removal
    bool terminationOnly;  // the notice comes while the process still lives
    bool kept;
  };
  // Both old and new process have the key for 102, so the number alone cannot decide. The key goes
  // when the number was merely reused, but stays when the new application was activated before the
  // removal or when the process never ended.
  const Case cases[] = {
      {"number reused by a new application", true, false, false, false},
      {"number reused and the new application activated", true, true, false, true},
      {"notice for a process that still runs", false, false, true, true},
      {"plain quit", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tracking = {};
    build();
    start();
    desktop->activate(102);
    loop.runUntilIdle();
    ASSERT_EQ(tracking.recency->recent, keys({102, 101}));

    if (c.terminationOnly) {
      desktop->postWorkspaceNotification(WorkspaceNotification::didTerminateApplication, 102);
    } else {
      desktop->exitProcess(102);
    }
    loop.runUntilIdle();
    if (c.reuse) {
      // Half of the 0.1 s delay, so the new process exists before the removal runs.
      advance(0.05);
      desktop->reusePid(102, "/apps/other");
      // Bundle and executable are both new. Only the number matches the application that quit.
      SimAppSpec other;
      other.pid = 102;
      other.bundleId = "local.test.other";
      other.executable = "/apps/other";
      desktop->launch(other);
      loop.runUntilIdle();
      if (c.activateNew) {
        desktop->activate(102);
        loop.runUntilIdle();
      }
    }
    // Long enough for the removal to have run in every case, with or without the 0.05 s already
    // spent.
    advance(0.2);
    bool has102 = std::find(tracking.recency->recent.begin(), tracking.recency->recent.end(), Key::process(102)) !=
                  tracking.recency->recent.end();
    EXPECT_EQ(has102, c.kept);
  }
}

TEST_F(ApplicationRecencyTest, ApplicationKeyStaysWhileAnotherInstanceRuns) {
  // Two instances of the tool share a bundle, an executable and the number -1. No process number
  // tells them apart, so one application key stands for both.
  nlohmann::json apps = nlohmann::json::array({
      {{"pid", 101}, {"bundleId", "local.test.editor"}, {"executable", "/apps/editor"}},
      {{"pid", -1}, {"bundleId", "local.test.tool"}, {"executable", "/apps/tool"}},
      {{"pid", -1}, {"bundleId", "local.test.tool"}, {"executable", "/apps/tool"}},
  });
  build({{"applications", apps}, {"windows", nlohmann::json::array()}});
  start();
  std::vector<RunningApplicationRef> instances;
  for (auto& a : desktop->runningApplications())
    if (a->processIdentifier() < 1) instances.push_back(a);
  ASSERT_EQ(instances.size(), 2u);
  auto key = Key::application("local.test.tool", "/apps/tool");
  tracking.recency->recordRecentActivation(key);

  ASSERT_TRUE(instances[0]->terminate());
  loop.runUntilIdle();
  advance(0.2);
  // Exactly one of the two must have ended. The test does not rely on which, and picks the
  // survivor by its state below.
  ASSERT_NE(instances[0]->isTerminated(), instances[1]->isTerminated());
  EXPECT_EQ(tracking.recency->recent.front(), key) << "one instance still runs";

  auto& survivor = instances[0]->isTerminated() ? instances[1] : instances[0];
  ASSERT_TRUE(survivor->terminate());
  loop.runUntilIdle();
  advance(0.2);
  // The shared key goes only with the last instance, and 101 from start-up remains.
  EXPECT_EQ(tracking.recency->recent, keys({101}));
}

TEST_F(ApplicationRecencyTest, RegisteringTwiceAddsNoSecondObserver) {
  build();
  host.sidebarOn = true;
  tracking.recency->observeWorkspaceActivations();
  tracking.recency->observeWorkspaceActivations();
  int spaces = 0;
  tracking.recency->observeWorkspaceSpaceChanges([&] { ++spaces; });
  // The second callback adds 100, so the total tells the outcomes apart: 1 means the first was
  // kept alone, 101 that both ran, and 100 that the second replaced it.
  tracking.recency->observeWorkspaceSpaceChanges([&] { spaces += 100; });

  desktop->activate(102);
  desktop->postWorkspaceNotification(WorkspaceNotification::activeSpaceDidChange);
  loop.runUntilIdle();
  // A second activation observer would have made this 2.
  EXPECT_EQ(host.reorders, 1);
  EXPECT_EQ(spaces, 1);
}

TEST_F(ApplicationRecencyTest, NothingRunsOnceTheTrackersAreGone) {
  build();
  host.sidebarOn = true;
  start();
  // Work under way when the trackers go: an early activation's re-check and a
  // termination's delayed removal.
  desktop->postWorkspaceNotification(WorkspaceNotification::didActivateApplication, 102);
  desktop->exitProcess(105);
  loop.runUntilIdle();
  // The counts are taken while the re-check and the removal are still waiting, so anything either
  // of them does after the trackers are gone shows up as a difference.
  const int reorders = host.reorders, frontAppChanges = host.frontAppChanges,
            lastRefreshResets = host.lastRefreshResets, spaces = spaceChanges;
  tracking = {};
  // Puts 102 in front, so a re-check that outlived its tracker would find what it was waiting for
  // and record it.
  makeFrontmostQuietly(102);
  desktop->activate(101);
  desktop->activate(102);
  desktop->postWorkspaceNotification(WorkspaceNotification::activeSpaceDidChange);
  desktop->exitProcess(102);
  advanceAndSettle(1.0);  // the re-check, the delayed removal and the debounce find nothing
  EXPECT_EQ(host.reorders, reorders) << "the sidebar was reordered by a tracker that is gone";
  EXPECT_EQ(host.frontAppChanges, frontAppChanges);
  EXPECT_EQ(host.lastRefreshResets, lastRefreshResets);
  EXPECT_EQ(spaceChanges, spaces) << "a Space change reached a tracker that is gone";
}

}  // namespace
}  // namespace velkor::testing
