#include <gtest/gtest.h>

#include "platform/x11/X11Screens.h"
#include "platform/x11/X11SpacesSource.h"
#include "platform/x11/X11WindowServer.h"
#include "platform/x11/XClientPidIndex.h"
#include "spaces/SpaceMembershipReader.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

uint32_t currentDesktop() {
  auto v = cardinalProperty(0, "_NET_CURRENT_DESKTOP");
  return v.empty() ? 99 : v[0];
}

class X11SpacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x = connect();
    ASSERT_TRUE(x);
    source = std::make_shared<X11SpacesSource>(x);
  }
  void TearDown() override {
    // Leave the first desktop shown for the next test of this process.
    runTool({"wmctrl", "-s", "0"});
  }
  std::shared_ptr<XConnection> x;
  std::shared_ptr<X11SpacesSource> source;
};

// The layout passes the same strict reader the application uses.
TEST_F(X11SpacesTest, LayoutHasOneDisplayWithEveryDesktopAndTheCurrentOne) {
  auto reader = SpaceMembershipReader::create(source);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->activeSpaces(), (SpaceIdSet{1}));
  auto displays = reader->spaces({0});
  ASSERT_TRUE(displays);
  auto screens = X11Screens(x).screens();
  ASSERT_EQ(displays->size(), 1u);
  ASSERT_FALSE(screens.empty());
  EXPECT_EQ(displays->front().display, screens.front().displayIdentifier);
  EXPECT_EQ(displays->front().spaces, (std::vector<uint64_t>{1, 2}));

  auto persistent = reader->persistentSpaces();
  ASSERT_TRUE(persistent);
  ASSERT_EQ(persistent->size(), 2u);
  EXPECT_EQ(persistent->at(1).uuid.text(), X11SpacesSource::spaceUuid(1, "Two")) << "named after index and name";
  EXPECT_EQ(X11SpacesSource::spaceUuid(1, "Two"), X11SpacesSource::spaceUuid(1, "Two"));
  EXPECT_NE(X11SpacesSource::spaceUuid(1, "Two"), X11SpacesSource::spaceUuid(0, "Two"));

  ASSERT_TRUE(source->switchToSpace(2));
  // The manager's switch can take seconds while the whole suite runs.
  ASSERT_TRUE(waitUntil([&] { return currentDesktop() == 1; }, 5000ms));
  EXPECT_EQ(reader->activeSpaces(), (SpaceIdSet{2}));
  EXPECT_FALSE(source->switchToSpace(3)) << "no such desktop";
  EXPECT_FALSE(source->switchToSpace(0));
}

// Desktops span every monitor: with two monitors the layout still has one
// display, and both screens name it, so a desktop is on exactly one display.
TEST_F(X11SpacesTest, TwoMonitorsShareTheOneDisplayOfTheLayout) {
  runTool({"xrandr", "--setmonitor", "*VelkorLeft", "640/169x800/211+0+0", "screen"});
  runTool({"xrandr", "--setmonitor", "VelkorRight", "640/169x800/211+640+0", "none"});
  X11Screens screens(x);
  std::vector<Screen> list;
  EXPECT_TRUE(waitUntil([&] {
    list = screens.screens();
    return list.size() == 2;
  }));
  auto reader = SpaceMembershipReader::create(source);
  ASSERT_TRUE(reader);
  auto layout = reader->spaces({0});
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->size(), 1u);
  EXPECT_EQ(layout->front().spaces, (std::vector<uint64_t>{1, 2}));
  for (const auto& screen : list) EXPECT_EQ(screen.displayIdentifier, layout->front().display) << screen.name;
  EXPECT_EQ(reader->activeSpaces(), (SpaceIdSet{1}));
  runTool({"xrandr", "--delmonitor", "VelkorRight"});
  runTool({"xrandr", "--delmonitor", "VelkorLeft"});
}

TEST_F(X11SpacesTest, WindowMembershipAndMovesFollowTheWindowManager) {
  auto client = TestClient::start({"--window", "--title", "Mover", "--window", "--title", "Stays"});
  ASSERT_TRUE(client);
  auto reader = SpaceMembershipReader::create(source);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->spaces(client->window(0)), (SpaceIdSet{1}));

  uint32_t one = client->window(0);
  ASSERT_TRUE(source->moveWindowsToSpace(std::span<const uint32_t>(&one, 1), 2));
  ASSERT_TRUE(waitUntil([&] { return cardinalProperty(one, "_NET_WM_DESKTOP") == std::vector<uint32_t>{1}; }));
  EXPECT_EQ(reader->spaces(one), (SpaceIdSet{2}));
  auto oracle = wmctrlList();
  auto it = std::find_if(oracle.begin(), oracle.end(), [&](auto& w) { return w.id == one; });
  ASSERT_NE(it, oracle.end());
  EXPECT_EQ(it->desktop, 1);
  EXPECT_FALSE(source->moveWindowsToSpace(std::span<const uint32_t>(&one, 1), 7));

  // Sticky: on every Space.
  runTool({"xdotool", "set_desktop_for_window", std::to_string(client->window(1)), "-1"});
  ASSERT_TRUE(waitUntil(
      [&] { return cardinalProperty(client->window(1), "_NET_WM_DESKTOP") == std::vector<uint32_t>{0xFFFFFFFF}; }));
  EXPECT_EQ(reader->spaces(client->window(1)), (SpaceIdSet{1, 2}));
  EXPECT_EQ(reader->spaces(0x7FFFFF), std::nullopt) << "a window that does not exist is on no Space";
  // Read together (as the sidebar marks its rows), each window answers as it
  // does alone, and the one that does not exist is left out.
  const std::map<uint32_t, SpaceIdSet> each = reader->spacesOfEach({one, client->window(1), 0x7FFFFF, 0});
  EXPECT_EQ(each, (std::map<uint32_t, SpaceIdSet>{{one, {2}}, {client->window(1), {1, 2}}}));

  // Wired as the program wires it, the desktops come from the window list's
  // last pass (no window asked about), and a window moved since is asked
  // about again, not answered from the pass.
  auto index = std::make_shared<XClientPidIndex>(x);
  X11WindowServer server(x, index);
  auto indexed = std::make_shared<X11SpacesSource>(x, index);
  auto listed = SpaceMembershipReader::create(indexed);
  ASSERT_TRUE(listed);
  const std::map<uint32_t, SpaceIdSet> expected{{one, {2}}, {client->window(1), {1, 2}}};
  // The manager may still touch the new windows: a few lists give one that
  // nothing disturbed.
  bool fromPass = false;
  for (int attempt = 0; attempt < 10 && !fromPass; ++attempt) {
    ASSERT_TRUE(server.screenWindows().has_value());
    const uint64_t asked = indexed->windowsAsked();
    EXPECT_EQ(listed->spacesOfEach({one, client->window(1)}), expected);
    // One window at a time too, as the current-desktop filter asks.
    EXPECT_EQ(listed->spaces(client->window(1)), (SpaceIdSet{1, 2}));
    fromPass = indexed->windowsAsked() == asked;
  }
  EXPECT_TRUE(fromPass) << "every window was asked about";
  ASSERT_TRUE(source->moveWindowsToSpace(std::span<const uint32_t>(&one, 1), 1));
  ASSERT_TRUE(waitUntil([&] { return cardinalProperty(one, "_NET_WM_DESKTOP") == std::vector<uint32_t>{0}; }));
  ASSERT_TRUE(waitUntil(
      [&] {
        return listed->spacesOfEach({one}) == std::map<uint32_t, SpaceIdSet>{{one, {1}}};
      },
      1000ms))
      << "answered from before the move";
  EXPECT_EQ(listed->spaces(one), (SpaceIdSet{1}));
}

TEST(X11Screens, ScreenMatchesTheServerAndConvertsToBottomLeftCoordinates) {
  auto x = connect();
  ASSERT_TRUE(x);
  X11Screens screens(x);
  auto list = screens.screens();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].frame, (Rect{{0, 0}, {1280, 800}}));
  EXPECT_EQ(list[0].bounds, (Rect{{0, 0}, {1280, 800}}));
  EXPECT_TRUE(list[0].isMain);
  EXPECT_FALSE(list[0].displayIdentifier.empty());
  // The visible frame is the manager's work area, flipped.
  auto area = cardinalProperty(0, "_NET_WORKAREA");
  ASSERT_GE(area.size(), 4u);
  EXPECT_EQ(list[0].visibleFrame,
            ScreenSpace(Rect{{0, 0}, {1280, 800}})
                .toGlobal(Rect{{double(area[0]), double(area[1])}, {double(area[2]), double(area[3])}}));

  runTool({"xdotool", "mousemove", "--sync", "100", "150"});
  // The pointer's pixel, as the lower left corner of its cell.
  EXPECT_EQ(screens.pointerLocation(), (Point{100, 649}));
}

}  // namespace
}  // namespace velkor
