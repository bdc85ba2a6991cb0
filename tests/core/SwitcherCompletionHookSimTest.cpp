// The controller tells its observer once a session's window list is complete:
// after the last rows are drawn, once per session, never for a closed or
// superseded session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SwitcherRigSupport.h"

namespace velkor::testing {
namespace {

using ::testing::ElementsAre;

// What the panel and the session looked like at each notification.
struct CompletionLog {
  explicit CompletionLog(SwitcherRig& rig) {
    rig.switcher->onSessionComplete = [this, &rig] {
      loaded.push_back(rig.switcher->session().windowsLoaded);
      lastDrawing.push_back(rig.panel.events.empty() ? "" : rig.panel.events.back());
      titles.push_back(rig.titles());
    };
  }
  size_t count() const { return loaded.size(); }
  std::vector<bool> loaded;
  std::vector<std::string> lastDrawing;
  std::vector<std::vector<std::string>> titles;
};

TEST(SwitcherCompletionHookSimTest, ToldOncePerSessionAfterTheLastRowsAreDrawn) {
  struct Case {
    const char* filter;
    std::vector<std::string> rows;
  };
  for (const Case& c : {Case{"all", {"App0-w0", "App0-w1", "App1-w0", "App1-w1", "App2-w0", "App2-w1"}},
                        Case{"visible", {"App0-w0", "App1-w0", "App1-w1", "App2-w0", "App2-w1"}}}) {
    SCOPED_TRACE(c.filter);
    auto scenario = scenarioOf(3, 2);
    scenario["windows"][1]["minimized"] = true;  // App0-w1
    SwitcherRig rig(scenario);
    CompletionLog log(rig);

    ASSERT_TRUE(rig.switcher->begin(profileWith(c.filter), {.reportMissingPermission = true}));
    EXPECT_EQ(log.count(), 0u) << "told before any window was read";
    rig.settle();
    ASSERT_EQ(log.count(), 1u);
    EXPECT_TRUE(log.loaded[0]);
    EXPECT_EQ(log.lastDrawing[0], "rows");
    EXPECT_EQ(log.titles[0], c.rows);

    // Further settling adds nothing; the next session is told again.
    rig.settle();
    EXPECT_EQ(log.count(), 1u);
    rig.switcher->setActive(false);
    ASSERT_TRUE(rig.switcher->begin(profileWith(c.filter), {.reportMissingPermission = true}));
    rig.settle();
    EXPECT_EQ(log.count(), 2u);
  }
}

TEST(SwitcherCompletionHookSimTest, ClosedOrSupersededSessionsAreNotTold) {
  SwitcherRig rig(scenarioOf(2, 1));
  CompletionLog log(rig);

  // Closed before its list arrived.
  ASSERT_TRUE(rig.switcher->begin(profileWith(), {.reportMissingPermission = true}));
  rig.switcher->setActive(false);
  rig.settle();
  EXPECT_EQ(log.count(), 0u);

  // Replaced by a new session before its list arrived: only the new one counts.
  ASSERT_TRUE(rig.switcher->begin(profileWith(), {.reportMissingPermission = true}));
  ASSERT_TRUE(rig.switcher->begin(profileWith(), {.reportMissingPermission = true}));
  rig.settle();
  EXPECT_EQ(log.count(), 1u);

  // A result of another session or a cancelled one, arriving late.
  SessionWindowListResult stale;
  stale.gate = std::make_shared<WindowEnumerationGate>();
  stale.session = Uuid::random();
  stale.rows = {WindowItem{}};
  rig.switcher->applyCompletedWindowList(stale);
  SessionWindowListResult cancelled;
  cancelled.gate = std::make_shared<WindowEnumerationGate>();
  cancelled.gate->cancel();
  cancelled.session = rig.switcher->session().sessionID;
  rig.switcher->applyCompletedWindowList(cancelled);
  EXPECT_EQ(log.count(), 1u);
}

TEST(SwitcherCompletionHookSimTest, SessionWithoutApplicationsIsCompleteAtOnce) {
  SwitcherRig rig(nlohmann::json{{"applications", nlohmann::json::array()}});
  CompletionLog log(rig);
  ASSERT_TRUE(rig.switcher->begin(profileWith(), {.reportMissingPermission = true}));
  ASSERT_EQ(log.count(), 1u);
  EXPECT_TRUE(log.loaded[0]);
  EXPECT_EQ(log.lastDrawing[0], "notice:No matching windows");
  rig.settle();
  EXPECT_EQ(log.count(), 1u);
}

TEST(SwitcherCompletionHookSimTest, SessionEndingOnItsListIsStillTold) {
  // The modifier went up while the list was loading: the list completes the
  // session and hands the commit on.
  {
    SwitcherRig rig(scenarioOf(2, 1));
    CompletionLog log(rig);
    ASSERT_TRUE(rig.switcher->begin(profileWith(), {.reportMissingPermission = true}));
    rig.switcher->postponeFinish();
    rig.settle();
    EXPECT_THAT(rig.activation.finishes, ElementsAre(false));
    EXPECT_EQ(log.count(), 1u);
  }
  // The row the commit waited for is gone: the complete list closes the session.
  {
    SwitcherRig rig(scenarioOf(2, 2));
    CompletionLog log(rig);
    ASSERT_NO_FATAL_FAILURE(closeTheRowACommitWaitsFor(rig));
    EXPECT_FALSE(rig.switcher->active());
    EXPECT_EQ(log.count(), 1u);
  }
}

}  // namespace
}  // namespace velkor::testing
