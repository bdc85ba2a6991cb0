// The start sequence: status item, tap, observers and the repeating timers.
#include "SwitcherRigSupport.h"

namespace velkor::testing {
namespace {

// Drives real Switcher controllers on a simulated desktop and checks what they ask of the parts
// around them. One recorder plays five of those parts and turns each call into a count or a stored
// title. The tests that need it build their own controller with the recorder plugged in, while the
// others use the one the rig already has. Timers run as the test advances rig.loop, so the counts
// after a given number of seconds are exact.
struct Counters : SwitcherStatusItem, SwitcherEventTap, SwitcherPlugins, SwitcherPreviews, SwitcherSettingsWindow {
  void install(const std::string& title) override { statusTitle = title; }
  void installTap() override { ++taps; }
  bool tapHealthy() const override { return healthy; }
  void loadPlugins() override { ++loads; }
  void refreshPreviews() override { ++previews; }
  // Counts forced updates only; a call with force false leaves no trace.
  void updateQuickLook(bool force) override { quickLooks += force ? 1 : 0; }
  void refreshPermissionStatus() override { ++permissions; }
  void showPermissions() override { ++permissionTabs; }
  std::string statusTitle;
  int taps = 0, loads = 0, previews = 0, quickLooks = 0, permissions = 0, permissionTabs = 0;
  bool healthy = true;
};

TEST(SwitcherStartSimTest, StartsStatusItemTapAndTimers) {
  SwitcherRig rig(scenarioOf(2, 1));
  // Declared before the controller and so destroyed after it, because the neighbours refer to it
  // by plain pointer.
  Counters c;
  SwitcherPlatform platform{
      *rig.desktop, *rig.desktop, *rig.desktop, *rig.desktop, *rig.desktop, rig.desktop, nullptr, 1, {}, {}, {}};
  SwitcherNeighbours n;
  n.panel = &rig.panel;
  n.statusItem = &c;
  n.eventTap = &c;
  n.plugins = &c;
  n.previews = &c;
  n.settingsWindow = &c;
  auto s = Switcher::create({}, rig.preferences, rig.plugins, platform, rig.executors.executors(), n, rig.tracking);
  s->start();
  EXPECT_EQ(c.statusTitle, "\u21E5");
  EXPECT_EQ(c.loads, 1);
  EXPECT_EQ(c.taps, 1);
  // The frontmost application leads the recency list.
  ASSERT_FALSE(rig.tracking.recentApplications.empty());
  EXPECT_EQ(rig.tracking.recentApplications.front().pid(), 101);

  rig.loop.advance(3.0);
  EXPECT_EQ(c.previews, 3);
  EXPECT_EQ(c.quickLooks, 3);
  EXPECT_EQ(c.permissions, 3);
  EXPECT_EQ(c.taps, 1);  // healthy tap: the watchdog leaves it alone
  c.healthy = false;
  // installTap() leaves healthy false, so a further check would install again: a count of 2 means
  // exactly one check fell within these two seconds.
  rig.loop.advance(2.0);
  EXPECT_EQ(c.taps, 2);  // repaired within 2 s

  // Timers stop doing anything once the controller is gone.
  s.reset();
  // The count stood at 3 + 2 = 5 when the last owner let go. A timer that kept the controller
  // alive would raise it further.
  rig.loop.advance(5.0);
  EXPECT_EQ(c.previews, 5);
}

TEST(SwitcherStartSimTest, AShortcutRefusedForWantOfAccessShowsThePermissionsTab) {
  SwitcherRig rig(scenarioOf(1, 1));
  Counters c;
  SwitcherPlatform platform{
      *rig.desktop, *rig.desktop, *rig.desktop, *rig.desktop, *rig.desktop, rig.desktop, nullptr, 1, {}, {}, {}};
  SwitcherNeighbours n;
  n.panel = &rig.panel;
  n.settingsWindow = &c;
  auto s = Switcher::create({}, rig.preferences, rig.plugins, platform, rig.executors.executors(), n, rig.tracking);
  // Set after creation, so begin() has to ask when the request comes and cannot rely on an answer
  // taken earlier.
  s->accessibilityTrusted = [] { return false; };
  const auto profile = s->configuredProfiles().front();
  EXPECT_FALSE(s->begin(profile));
  EXPECT_EQ(c.permissionTabs, 0) << "only a request that asks for a report shows it";
  EXPECT_FALSE(s->begin(profile, {.reportMissingPermission = true}));
  EXPECT_EQ(c.permissionTabs, 1);
  EXPECT_FALSE(s->active());
}

TEST(SwitcherStartSimTest, QuitEndsTheSessionAndMarksItself) {
  SwitcherRig rig(scenarioOf(2, 1));
  auto& s = *rig.switcher;
  ASSERT_TRUE(s.begin(s.configuredProfiles().front(), {.reportMissingPermission = true}));
  rig.settle();
  // Without an open session here, the inactive state after quit() would prove nothing.
  ASSERT_TRUE(s.active());
  s.quit();
  EXPECT_TRUE(s.startState().quitting);
  EXPECT_FALSE(s.active());
}

TEST(SwitcherStartSimTest, AccessibilityChangeWaitsForAnOpenContextMenu) {
  SwitcherRig rig(scenarioOf(1, 1));
  auto& s = *rig.switcher;
  ASSERT_TRUE(s.begin(profileWith(), {.reportMissingPermission = true}));
  rig.settle();
  const size_t drawn = rig.panel.events.size();
  s.contextMenuWillOpen();
  s.refreshAccessibilityDisplay();
  EXPECT_TRUE(s.refresh().accessibilityRefreshPending);
  EXPECT_EQ(rig.panel.events.size(), drawn);
  // Closing the menu reports which refresh waited, and the test then runs it. The single extra
  // event covers both calls, so closing must not draw as well.
  EXPECT_EQ(s.contextMenuDidClose(), Switcher::WaitingRefresh::accessibility);
  s.refreshAccessibilityDisplay();
  EXPECT_EQ(rig.panel.events.size(), drawn + 1);
}

}  // namespace
}  // namespace velkor::testing
