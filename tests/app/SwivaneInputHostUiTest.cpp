// The input host's panel finder over the program's composed Qt panels: the
// frame of the visible switcher or mirror panel under a point, none off them
// or once the panel is ordered out.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ProgramPanelRigSupport.h"
#include "panel/qt/QtSwitcherPanel.h"

namespace velkor::testing {
namespace {

Point centreOfFrame(const Rect& r) { return {r.minX() + r.width() / 2, r.minY() + r.height() / 2}; }

// Two displays side by side; the pointer 100 points above the first one's
// bottom-left corner.
nlohmann::json mirroredScenario() {
  return {
      {"displays",
       {{{"id", 1}, {"identifier", "D1"}, {"bounds", {0, 0, 1440, 900}}, {"spaces", {{{"id", 1}, {"type", 0}}}}},
        {{"id", 2}, {"identifier", "D2"}, {"bounds", {1440, 0, 1920, 1080}}, {"spaces", {{{"id", 2}, {"type", 0}}}}}}},
      {"applications", {{{"pid", 101}, {"bundleId", "local.test.a"}, {"name", "A"}, {"executable", "/usr/bin/a"}}}},
      {"windows", {{{"id", 1010}, {"pid", 101}, {"title", "a"}, {"spaces", {1}}, {"frame", {10, 40, 500, 400}}}}},
      {"pointer", {100, 800}},
      {"frontmost", 101}};
}

TEST(SwivaneInputHostUiTest, ThePanelUnderAPointIsTheVisibleMainOrMirrorPanelThere) {
  ProgramPanelRig rig(mirroredScenario());
  rig.preferences.set("displayID", "__all__");
  rig.begin();
  rig.switcher->render();
  QtSwitcherPanel& panel = rig.qtPanel();
  ASSERT_TRUE(panel.panel() && panel.panel()->panelVisible());
  ASSERT_EQ(panel.mirrorPanels().size(), 1u);

  SwivaneInputHost& host = *rig.inputHost;
  const Rect main = panel.panel()->frame();
  const Rect mirror = panel.mirrorPanels().begin()->second->frame();
  EXPECT_EQ(host.switcherPanel(centreOfFrame(main)), main);
  EXPECT_EQ(host.switcherPanel(centreOfFrame(mirror)), mirror);
  EXPECT_EQ(host.switcherPanel({main.minX() - 5, main.minY() - 5}), std::nullopt);
  EXPECT_EQ(host.pointerLocation(), (Point{100, 100}));

  panel.orderOutPanel();
  EXPECT_EQ(host.switcherPanel(centreOfFrame(main)), std::nullopt) << "a hidden panel takes no clicks";
  EXPECT_EQ(host.switcherPanel(centreOfFrame(mirror)), mirror);
}

}  // namespace
}  // namespace velkor::testing
