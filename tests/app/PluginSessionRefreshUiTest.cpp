// An applied plugin change that moves the panel's vertical position takes the
// open session's panel to the new position; one that does not keeps it.
#include <gtest/gtest.h>

#include "ProgramPanelRigSupport.h"
#include "app/PluginSessionRefresh.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor::testing {
namespace {

TEST(PluginSessionRefreshUiTest, APositionChangeMovesTheVisiblePanel) {
  ProgramPanelRig rig(oneDisplayScenario(appsScenario(2, 2), 1), {"appearance"});
  rig.begin();
  QtSwitcherPanel& panel = rig.qtPanel();
  ASSERT_TRUE(panel.panel() && panel.panel()->panelVisible());
  const Rect centered = panel.panel()->frame();
  const Rect visible = rig.desktop->screens().front().visibleFrame;

  auto refresh = pluginSessionRefresh(rig.switcher, &panel);
  rig.preferences.set(SettingsKey::panelPosition, std::string("top"));
  refresh(true, false);  // the position did not change with this plugin pass
  rig.loop.runUntilIdle();
  EXPECT_EQ(panel.panel()->frame().maxY(), centered.maxY());

  refresh(true, true);
  rig.loop.runUntilIdle();
  EXPECT_DOUBLE_EQ(panel.panel()->frame().maxY(), visible.maxY() - 20);
  EXPECT_EQ(panel.panel()->frame().minX(), centered.minX());
}

}  // namespace
}  // namespace velkor::testing
