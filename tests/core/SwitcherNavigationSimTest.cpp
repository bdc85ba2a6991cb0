// Steps, jumps, expansion on virtual time and refresh after a Space change.
#include "SwitcherRigSupport.h"
#include "support/SwitcherTestAccess.h"

namespace velkor::testing {
namespace {

using ::testing::ElementsAre;

// Applications A (3 windows), B (1), C (2); selection on B after completion.
class NavigationSimTest : public ::testing::Test {
 protected:
  // Rows are A1, A2, A3, B1, C1, C2 at indices 0 to 5. The pids must match the 101, 102 and 103
  // that scenarioOf(3, 0) gives its applications. The settle at the end loads the list, so tests
  // can step straight away.
  void open(const SwitcherProfile& profile = profileWith()) {
    nlohmann::json s = scenarioOf(3, 0);
    s["windows"] = {{{"id", 1}, {"pid", 101}, {"title", "A1"}},
                    {{"id", 2}, {"pid", 101}, {"title", "A2"}, {"frame", {5, 5, 300, 300}}},
                    {{"id", 3}, {"pid", 101}, {"title", "A3"}, {"frame", {9, 9, 300, 300}}},
                    {{"id", 4}, {"pid", 102}, {"title", "B1"}},
                    {{"id", 5}, {"pid", 103}, {"title", "C1"}},
                    {{"id", 6}, {"pid", 103}, {"title", "C2"}, {"frame", {7, 7, 300, 300}}}};
    rig = std::make_unique<SwitcherRig>(s);
    ASSERT_TRUE(rig->switcher->begin(profile, {.reportMissingPermission = true}));
    rig->settle();
  }
  std::unique_ptr<SwitcherRig> rig;
};

// Only the selected application can be expanded, and the others show just their first row, so the
// visible rows change with each step. B has one window and never qualifies, which is why nothing
// is expanded at the start.
TEST_F(NavigationSimTest, StepsWrapAndClearExpansionAcrossApplications) {
  open();
  auto& s = *rig->switcher;
  EXPECT_EQ(rig->selectedTitle(), "B1");
  // Without the appearance feature a qualifying application expands at once.
  s.move(1);
  EXPECT_EQ(rig->selectedTitle(), "C1");
  EXPECT_EQ(s.expansion().expandedPID, 103);
  // Indices into all six rows: A1, B1, then both rows of C. A2 and A3 stay hidden.
  EXPECT_THAT(s.visibleIndices(), ElementsAre(0, 3, 4, 5));
  s.move(1);
  EXPECT_EQ(rig->selectedTitle(), "C2");
  EXPECT_EQ(s.expansion().expandedPID, 103);  // same application keeps it
  s.move(1);
  EXPECT_EQ(rig->selectedTitle(), "A1");  // wraps
  EXPECT_EQ(s.expansion().expandedPID, 101);
  // Stepping back from A1 wraps to the last visible row. A is expanded and C is not, so that row
  // is C1 at index 4, not C2 at index 5.
  s.move(-1);
  EXPECT_EQ(rig->selectedTitle(), "C1");  // A collapsed again, C expanded afresh
  s.jump(NavigationJump::Direction::previousApplication);
  EXPECT_EQ(rig->selectedTitle(), "B1");
  // The jump to B left C collapsed, so the last visible row is C1 again.
  s.jump(NavigationJump::Direction::last);
  EXPECT_EQ(rig->selectedTitle(), "C1");
}

TEST_F(NavigationSimTest, PendingSearchStepsKeepTheirSign) {
  open();
  auto& s = *rig->switcher;
  s.beginSearch("");        // a search with nothing typed yet
  // Seven steps over three rows leave a remainder of one, and the sign decides the result: back
  // from B1 is A1, whereas forward would give C1.
  s.bufferSearchSteps(-7);  // three visible rows: one back
  s.applyPendingSearchNavigation();
  EXPECT_EQ(s.pending().pendingSearchSteps, 0);
  EXPECT_EQ(rig->selectedTitle(), "A1");
}

TEST_F(NavigationSimTest, CollapseMovesToTheApplicationsFirstVisibleRow) {
  open();
  auto& s = *rig->switcher;
  // From B1 this lands on A1 and expands A, so the next two steps can reach A2 and A3. Collapsing
  // then hides the selected A3, and the selection has to move to a row that is still visible.
  s.move(-1);
  ASSERT_EQ(s.expansion().expandedPID, 101);
  s.move(1);
  s.move(1);
  ASSERT_EQ(rig->selectedTitle(), "A3");
  s.collapseExpansion();
  EXPECT_EQ(s.expansion().manuallyCollapsedPID, 101);
  EXPECT_EQ(rig->selectedTitle(), "A1");
  // Without the appearance feature this call would expand A at once, so only the remembered pid
  // holds it back.
  s.scheduleExpansion();
  EXPECT_FALSE(s.expansion().expandedPID);  // a manual collapse is respected
}

TEST_F(NavigationSimTest, BadgesNeedTheNavigationFeature) {
  open();
  auto& s = *rig->switcher;
  EXPECT_EQ(s.selectionBadge(0), std::nullopt);
  // Set after the session opened, so the feature is looked up on each call. An entry without
  // settings is enough to turn badges on.
  rig->plugins.features["navigation"] = {};
  EXPECT_EQ(s.selectionBadge(0), "1");
  // Positions 0 to 8 give the digits 1 to 9, the tenth gives 0 and later ones have no badge. The
  // position is not checked against the list, which has only six rows here.
  EXPECT_EQ(s.selectionBadge(9), "0");
  EXPECT_EQ(s.selectionBadge(10), std::nullopt);
  s.beginSearch("");  // a search with nothing typed yet
  // The escape takes exactly four hex digits, so this is the character U+2303 followed by the
  // digit 2, the badge for position 1.
  EXPECT_EQ(s.selectionBadge(1), "\u23032");
}

struct DelayCase {
  // Used as the test name suffix, so it must be unique and hold only letters, digits or
  // underscores.
  std::string name;
  double delay;
  double expandsAfter;  // 0: at once
};

class ExpansionDelaySimTest : public NavigationSimTest, public ::testing::WithParamInterface<DelayCase> {};

// With the appearance feature present, a step schedules the expansion instead of doing it at once,
// unless the delay is zero or less. A positive delay is checked just before and exactly at its
// end.
TEST_P(ExpansionDelaySimTest, ExpandsAfterTheCappedDelay) {
  open();
  rig->plugins.features["appearance"] = {};
  rig->preferences.set("appearance.expandDelay", GetParam().delay);
  auto& s = *rig->switcher;
  s.move(1);  // to C
  const double wait = GetParam().expandsAfter;
  if (wait == 0) {
    EXPECT_EQ(s.expansion().expandedPID, 103);
    return;
  }
  EXPECT_FALSE(s.expansion().expandedPID);
  EXPECT_EQ(s.expansion().scheduledExpansionPID, 103);
  rig->loop.advance(wait - 0.01);
  // In the capped case this runs at 1.99. A restarted delay would end at 3.99, and the check at
  // 2.0 would fail.
  s.scheduleExpansion();  // does not restart the delay
  EXPECT_FALSE(s.expansion().expandedPID);
  rig->loop.advance(0.01);
  EXPECT_EQ(s.expansion().expandedPID, 103);
  EXPECT_FALSE(s.expansion().scheduledExpansionPID);
}

INSTANTIATE_TEST_SUITE_P(Delays, ExpansionDelaySimTest,
                         ::testing::Values(DelayCase{"short", 0.4, 0.4}, DelayCase{"capped", 5.0, 2.0},
                                           DelayCase{"zero", 0.0, 0}, DelayCase{"negative", -1.0, 0}),
                         [](const auto& info) { return info.param.name; });

TEST_F(NavigationSimTest, TimerForAnotherApplicationOrSessionDoesNothing) {
  open();
  rig->plugins.features["appearance"] = {};
  rig->preferences.set("appearance.expandDelay", 0.4);
  auto& s = *rig->switcher;
  s.move(1);  // C scheduled
  // C has not expanded yet, so C2 is hidden and this step wraps from C1 straight to A1.
  s.move(1);  // A: re-armed for A
  EXPECT_EQ(s.expansion().scheduledExpansionPID, 101);
  rig->loop.advance(0.2);
  // Halfway through A's delay of 0.4. The following advance goes well past its end, so a timer
  // that ignored the inactive session would show up as an expansion.
  s.setActive(false);
  rig->loop.advance(1.0);
  EXPECT_FALSE(s.expansion().expandedPID);
}

TEST_F(NavigationSimTest, AutoExpandFalseNeverExpands) {
  open();
  rig->plugins.features["appearance"] = {{"autoExpand", false}};
  rig->switcher->move(1);
  // Longer than the 2.0 cap, so no delay setting could explain a missing expansion.
  rig->loop.advance(3);
  EXPECT_FALSE(rig->switcher->expansion().expandedPID);
}

TEST(SpaceRefreshSimTest, SpaceChangeRefreshKeepsTheSelection) {
  nlohmann::json s = scenarioOf(2, 0);
  // A window without a "spaces" key shows up on both Spaces, while the other two belong to one
  // each. Each Space therefore lists three rows, two of them shared.
  s["windows"] = {{{"id", 1}, {"pid", 101}, {"title", "A-here"}, {"spaces", {1}}},
                  {{"id", 2}, {"pid", 101}, {"title", "A-everywhere"}, {"frame", {50, 50, 300, 200}}},
                  {{"id", 3}, {"pid", 102}, {"title", "B-everywhere"}, {"frame", {90, 90, 300, 200}}},
                  {{"id", 4}, {"pid", 102}, {"title", "B-there"}, {"spaces", {2}}, {"frame", {10, 300, 300, 200}}}};
  SwitcherRig rig(s);
  auto& sw = *rig.switcher;
  ASSERT_TRUE(sw.begin(profileWith("currentSpace"), {.reportMissingPermission = true}));
  rig.settle();
  ASSERT_THAT(rig.titles(), ElementsAre("A-here", "A-everywhere", "B-everywhere"));
  ASSERT_EQ(rig.selectedTitle(), "B-everywhere");  // the row after the frontmost application's
  // Wraps to A-here, then goes on to A-everywhere. That row exists on both Spaces and is not the
  // default selection, so finding it selected later proves it was carried over.
  sw.move(1);
  sw.move(1);
  ASSERT_EQ(rig.selectedTitle(), "A-everywhere");

  ASSERT_TRUE(rig.desktop->switchToSpace(2));
  rig.settle();
  sw.activeSpaceDidChange();
  // These two checks must come before the settle, while the refresh is still under way and the
  // selection is waiting to be restored.
  EXPECT_EQ(sw.refresh().selectionRefreshLocation, "desktop");
  EXPECT_TRUE(sw.refresh().pendingDisplaySelection);
  rig.settle();
  EXPECT_THAT(rig.titles(), ElementsAre("A-everywhere", "B-everywhere", "B-there"));
  // Carried across the refresh, not the fresh session's default (B-everywhere).
  EXPECT_EQ(rig.selectedTitle(), "A-everywhere");
  EXPECT_FALSE(sw.refresh().displayRefreshNeedsSelection);
}

TEST(SpaceRefreshSimTest, SpaceChangeWhileLoadingShowsTheNoticeAgain) {
  SwitcherRig rig(scenarioOf(2, 1));
  auto& sw = *rig.switcher;
  ASSERT_TRUE(sw.begin(profileWith("currentSpace"), {.reportMissingPermission = true}));
  // No settle has run since begin, so the list is still loading. The flag is forced on to stand
  // for partial rows already drawn, which the Space change must clear.
  SwitcherTestAccess::partial(sw).partialFilteredVisible = true;  // rows of the old Space on screen
  const Uuid revision = sw.partial().partialSpaceRevision;
  sw.activeSpaceDidChange();
  EXPECT_NE(sw.partial().partialSpaceRevision, revision);
  EXPECT_TRUE(sw.session().items.empty());
  EXPECT_EQ(rig.panel.events.back(), "notice:Finding matching windows\u2026");
}

TEST(SpaceRefreshSimTest, OtherFiltersAndContextMenusDoNotRefreshAtOnce) {
  SwitcherRig rig(scenarioOf(2, 1));
  auto& sw = *rig.switcher;
  ASSERT_TRUE(sw.begin(profileWith("all"), {.reportMissingPermission = true}));
  rig.settle();
  const Uuid id = sw.session().sessionID;
  // The "all" filter does not depend on the Space, so the same session carries on.
  sw.activeSpaceDidChange();
  EXPECT_EQ(sw.session().sessionID, id);

  ASSERT_TRUE(sw.begin(profileWith("currentSpace"), {.reportMissingPermission = true}));
  rig.settle();
  const Uuid filtered = sw.session().sessionID;
  // An open context menu defers the refresh: it is only marked as pending, and the session id
  // stays the same.
  sw.contextMenuWillOpen();
  sw.activeSpaceDidChange();
  EXPECT_TRUE(sw.refresh().spaceRefreshPending);
  EXPECT_EQ(sw.session().sessionID, filtered);
}

TEST(SpaceRefreshSimTest, FailedRefreshClosesWithToast) {
  SwitcherRig rig(scenarioOf(1, 1));
  auto& sw = *rig.switcher;
  ASSERT_TRUE(sw.begin(profileWith("currentSpace"), {.reportMissingPermission = true}));
  rig.settle();
  // Replaced only after begin has succeeded, so it is the refresh that fails. The session closes
  // within the call, without a settle.
  sw.accessibilityTrusted = [] { return false; };
  sw.activeSpaceDidChange();
  EXPECT_FALSE(sw.active());
  EXPECT_EQ(rig.panel.events.back(), "toast:Couldn\u2019t refresh the switcher after the desktop changed.");
}

}  // namespace
}  // namespace velkor::testing
