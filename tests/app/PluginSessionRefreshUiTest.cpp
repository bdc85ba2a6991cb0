// An applied plugin change that moves the panel's vertical position takes the
// open session's panel to the new position; one that does not keeps it.
#include <QApplication>
#include <gtest/gtest.h>

#include "activation/ActivationRigSupport.h"
#include "app/PluginSessionRefresh.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "settings/UserDefaultsKeys.h"
#include "support/QtTestApplication.h"

namespace velkor::testing {
namespace {

TEST(PluginSessionRefreshUiTest, APositionChangeMovesTheVisiblePanel) {
  test::qtApplication();
  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  auto desktop = openSimDesktop(oneDisplayScenario(appsScenario(2, 2), 1), loop);
  MemoryPreferences preferences;
  ActivationPluginSettings plugins;
  plugins.features.insert("appearance");
  StandInTracking tracking;
  auto panel = std::make_unique<QtSwitcherPanel>(QtSwitcherPanelDeps{*desktop, preferences, plugins, loop, nullptr});
  SwitcherNeighbours neighbours;
  neighbours.panel = panel.get();
  auto switcher = Switcher::create({}, preferences, plugins,
                                   SwitcherPlatform{*desktop, *desktop, *desktop, *desktop, *desktop, desktop, nullptr,
                                                    1, {}, {}, {}},
                                   executors.executors(), neighbours, tracking);
  panel->attach(switcher);
  SwitcherProfile profile;
  profile.id = "all";
  profile.windowFilter = "all";
  profile.appScope = "all";
  ASSERT_TRUE(switcher->begin(profile, false, true, false, false));
  executors.settle();
  loop.runUntilIdle();
  ASSERT_TRUE(panel->panel() && panel->panel()->panelVisible());
  const Rect centered = panel->panel()->frame();
  const Rect visible = desktop->screens().front().visibleFrame;

  auto refresh = pluginSessionRefresh(switcher, panel.get());
  preferences.set(SettingsKey::panelPosition, std::string("top"));
  refresh(true, false);  // the position did not change with this plugin pass
  loop.runUntilIdle();
  EXPECT_EQ(panel->panel()->frame().maxY(), centered.maxY());

  refresh(true, true);
  loop.runUntilIdle();
  EXPECT_DOUBLE_EQ(panel->panel()->frame().maxY(), visible.maxY() - 20);
  EXPECT_EQ(panel->panel()->frame().minX(), centered.minX());

  switcher.reset();
  executors.settle();
}

}  // namespace
}  // namespace velkor::testing
