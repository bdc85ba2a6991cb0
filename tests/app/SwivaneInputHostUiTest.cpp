// The input host's panel finder over the real Qt panels: the frame of the
// visible switcher or mirror panel under a point, none off them or once the
// panel is ordered out.
#include <QApplication>

#include "app/SwivaneInputHost.h"
#include "core/Switcher.h"
#include "foundation/DeterministicExecutors.h"
#include "foundation/VirtualMainLoop.h"
#include "panel/PanelTestSupport.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/sim/SimDesktop.h"
#include "support/QtTestApplication.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velkor {
namespace {

Point centre(const Rect& r) { return {r.minX() + r.width() / 2, r.minY() + r.height() / 2}; }

TEST(SwivaneInputHostUiTest, ThePanelUnderAPointIsTheVisibleMainOrMirrorPanelThere) {
  test::qtApplication();
  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  nlohmann::json scenario = {
      {"displays",
       {{{"id", 1}, {"identifier", "D1"}, {"bounds", {0, 0, 1440, 900}}, {"spaces", {{{"id", 1}, {"type", 0}}}}}}},
      {"applications", {{{"pid", 101}, {"bundleId", "local.test.a"}, {"name", "A"}, {"executable", "/usr/bin/a"}}}},
      {"windows", {{{"id", 1010}, {"pid", 101}, {"title", "a"}, {"frame", {10, 40, 500, 400}}}}},
      {"frontmost", 101}};
  auto parsed = parseSimScenario(scenario.dump());
  ASSERT_TRUE(parsed);
  auto desktop = SimDesktop::create(std::move(parsed.value()), loop.virtualClock(),
                                    [&loop](std::function<void()> work) { loop.post(std::move(work)); });
  testing::FakeScreens screens;
  screens.list = {testing::screen(1, {{0, 0}, {1440, 900}}, true), testing::screen(2, {{1440, 0}, {1920, 1080}})};
  screens.pointer = {100, 100};
  MemoryPreferences preferences;
  preferences.set("displayID", "__all__");
  testing::FakePlugins plugins;
  testing::FakeTheme theme;
  StandInTracking tracking;
  QtSwitcherPanel panel(QtSwitcherPanelDeps{screens, preferences, plugins, loop, &theme,
                                            [] { return DisplayOptions{}; }, desktop.get(), desktop.get(),
                                            desktop.get(), &tracking, nullptr, nullptr, {}, false});
  SwitcherNeighbours neighbours;
  neighbours.panel = &panel;
  auto switcher = Switcher::create({}, preferences, plugins,
                                   SwitcherPlatform{*desktop, *desktop, *desktop, *desktop, *desktop, desktop, nullptr,
                                                    1, {}, {}, {}},
                                   executors.executors(), neighbours, tracking);
  panel.attach(switcher);
  SwitcherProfile profile;
  profile.id = "test";
  profile.layout = "default";
  ASSERT_TRUE(switcher->begin(profile, false, true, false, false));
  executors.settle();
  switcher->session.currentNotice.reset();
  switcher->render();
  ASSERT_TRUE(panel.panel() && panel.panel()->panelVisible());
  ASSERT_EQ(panel.mirrorPanels().size(), 1u);

  SwivaneInputHost host(screens, [&panel](const Point& p) { return SwivaneInputHost::panelUnder(panel, p); });
  const Rect main = panel.panel()->frame();
  const Rect mirror = panel.mirrorPanels().begin()->second->frame();
  EXPECT_EQ(host.switcherPanel(centre(main)), main);
  EXPECT_EQ(host.switcherPanel(centre(mirror)), mirror);
  EXPECT_EQ(host.switcherPanel({main.minX() - 5, main.minY() - 5}), std::nullopt);
  EXPECT_EQ(host.pointerLocation(), (Point{100, 100}));

  panel.orderOutPanel();
  EXPECT_EQ(host.switcherPanel(centre(main)), std::nullopt) << "a hidden panel takes no clicks";
  EXPECT_EQ(host.switcherPanel(centre(mirror)), mirror);

  switcher.reset();
  executors.settle();
}

}  // namespace
}  // namespace velkor
