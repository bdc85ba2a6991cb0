// Clicks on a persistent panel: mapping a clicked button back to its row, the
// application cell's commit-or-expand rule, and the thumbnail hover buttons.
#include "ActivationRigSupport.h"
#include "support/SwitcherTestAccess.h"

namespace velkor::testing {
namespace {

// An active persistent session holding three of the scenario's four windows. 1021 is left out on
// purpose for the tests: App1 then has a single row, and a button for 1021 has no row to match.
struct ClickRig {
  ClickRig() : rig(appsScenario(2, 2)) {
    auto& s = *rig.switcher;
    SwitcherTestAccess::session(s).sessionPersistent = true;
    SwitcherTestAccess::session(s).windowsLoaded = true;
    SwitcherTestAccess::session(s).items = {rig.windowRow(1010), rig.windowRow(1011), rig.windowRow(1020)};
    s.setActive(true);
  }
  // Binds the button to the current session, as a button drawn now would be.
  TargetButton button(const WindowItem& row) { return {row, rig.switcher->session().sessionID, std::nullopt}; }
  ActivationRig rig;
};

TEST(PanelClicksSim, TargetIndexFollowsTheRowAndRefusesStaleOrAmbiguousButtons) {
  ClickRig c;
  auto& s = *c.rig.switcher;
  const auto drawn = c.button(s.session().items[1]);
  std::swap(SwitcherTestAccess::session(s).items[0],
            SwitcherTestAccess::session(s).items[1]);  // re-sorted after drawing
  // The button was drawn for window 1011 at index 1 and is found at index 0 after the swap, so
  // clicks follow the window and not the position.
  EXPECT_EQ(c.rig.activation->targetIndex(drawn, false), 0);

  auto stale = drawn;
  // The row still matches; the foreign session alone must refuse the click, even with the
  // application fallback allowed.
  stale.boundSession = Uuid::random();
  EXPECT_EQ(c.rig.activation->targetIndex(stale, true), std::nullopt);

  SwitcherTestAccess::session(s).items.push_back(SwitcherTestAccess::session(s).items[0]);  // a duplicate entry
  // With two equal entries there is no telling which was meant, so the result is empty rather than
  // the first match.
  EXPECT_EQ(c.rig.activation->targetIndex(drawn, true), std::nullopt);
  SwitcherTestAccess::session(s).items.pop_back();

  // A window that left the list: no fallback for window buttons, first row of
  // the application for placeholders.
  auto gone = c.button(c.rig.windowRow(1021));
  EXPECT_EQ(c.rig.activation->targetIndex(gone, false), std::nullopt);
  EXPECT_EQ(c.rig.activation->targetIndex(c.button(c.rig.applicationRow(102)), true), 2);

  // An active search keeps only matching rows; a blank one filters nothing.
  s.beginSearch("  ");
  EXPECT_EQ(c.rig.activation->targetIndex(drawn, false), 0);
  s.setSearchText("w1");
  // The match set leaves out index 0, where the drawn row now sits. It is still in the list but
  // hidden by the search, so its button must not act.
  s.applySearchMatches({2}, {}, false, std::nullopt);
  EXPECT_EQ(c.rig.activation->targetIndex(drawn, false), std::nullopt);
}

TEST(PanelClicksSim, ApplicationCellCommitsASingleWindowAndTogglesAnExpansion) {
  {
    ClickRig c;
    // With nothing to choose between, the click commits at once and ends the session; the run
    // afterwards gives the activation time to bring App1 forward.
    c.rig.activation->clickApp(c.button(c.rig.switcher->session().items[2]));  // App1 has one window row
    EXPECT_FALSE(c.rig.switcher->active());
    c.rig.run(1.0);
    EXPECT_EQ(c.rig.frontmostPID(), 102);
  }
  {
    ClickRig c;
    auto& s = *c.rig.switcher;
    c.rig.activation->clickApp(c.button(s.session().items[0]));  // App0 has two
    EXPECT_TRUE(s.active());
    EXPECT_EQ(s.expansion().expandedPID, 101);
    // The second click on the same cell undoes the expansion, and neither click ends the session.
    c.rig.activation->clickApp(c.button(s.session().items[0]));
    EXPECT_TRUE(s.active());
    EXPECT_NE(s.expansion().expandedPID, std::optional<int32_t>(101));
  }
}

TEST(PanelClicksSim, ClicksOutsideAPersistentSessionAreIgnored) {
  ClickRig c;
  SwitcherTestAccess::session(*c.rig.switcher).sessionPersistent = false;
  // The row belongs to App1, so an accepted click would end the session and bring 102 to the
  // front; 101 staying there proves that it was ignored.
  c.rig.activation->clickWindow(c.button(c.rig.switcher->session().items[2]));
  EXPECT_TRUE(c.rig.switcher->active());
  c.rig.run(0.5);
  EXPECT_EQ(c.rig.frontmostPID(), 101);
}

TEST(PanelClicksSim, ThumbnailButtonsSitInFixedSlotsFromTheRightEdge) {
  ClickRig c;
  // Row 1 is minimized so that its second button offers to restore the window instead of
  // minimizing it.
  c.rig.switcher->markRowMinimized(1);
  const Size cell{200, 120};
  auto grid = c.rig.activation->thumbnailActions(cell, 1, true);
  ASSERT_EQ(grid.size(), 3u);
  // In the 200 by 120 cell, 172 + 22 leaves 6 at the right, and 92 + 22 leaves 6 vertically. Each
  // further slot lies 24 to the left, the width of 22 plus 2: 172, 148, 124.
  EXPECT_EQ(grid[0],
            (ThumbnailActionButton{"\u00D7", "w", "Close App0-w1", "clickCloseWindow:", {{172, 92}, {22, 22}}}));
  EXPECT_EQ(grid[1].accessibilityLabel, "Restore App0-w1");
  EXPECT_EQ(grid[1].frame.origin.x, 148);
  EXPECT_EQ(grid[2].frame.origin.x, 124);
  auto apps = c.rig.activation->thumbnailActions(cell, 0, false);
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].identifier, "t");
  EXPECT_EQ(apps[0].frame.origin.x, 148) << "minimize keeps its slot without the close button";

  // Without this feature the other buttons go away, but closing does not depend on it.
  c.rig.plugins.features.erase("window-actions");
  auto closeOnly = c.rig.activation->thumbnailActions(cell, 1, true);
  ASSERT_EQ(closeOnly.size(), 1u);
  EXPECT_EQ(closeOnly[0].identifier, "w");
}

}  // namespace
}  // namespace velkor::testing
