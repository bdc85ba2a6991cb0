// The screens follow the server's monitor layout as xrandr changes it, and the
// change notification comes once per change, on the main thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/x11/X11Screens.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

struct ExpectedScreen {
  std::string name;
  Rect frame;   // bottom-left, y-up
  Rect bounds;  // root coordinates
};

Rect rect(double x, double y, double w, double h) { return Rect{{x, y}, {w, h}}; }

// X11Screens with its change watch on a main-queue stand-in, and a marker that
// tells when every event the server sent before it has been looked at.
class ScreensRig {
 public:
  ScreensRig() : x_(connect()), screens_(x_) {
    auto atom = x_->internAtom("_VELKOR_TEST_MARK", x_->defaultDeadline());
    EXPECT_TRUE(atom);
    if (atom) mark_ = atom.value();
    const xcb_window_t root = x_->root();
    markSubscription_ = x_->subscribe([this, root](const xcb_generic_event_t& ev) {
      if (XConnection::eventType(ev) != XCB_PROPERTY_NOTIFY) return;
      auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
      if (p.window != root || p.atom != mark_) return;
      main_.post()([this] { ++marksSeen_; });
    });
    screens_.watchChanges(main_.post(), [this] {
      ++notifications;
      onMainThread = onMainThread && std::this_thread::get_id() == testThread_;
      seen = screens_.screens();
    });
  }
  // Puts the server's layout back for the next test, also after a failure.
  ~ScreensRig() {
    x_->unsubscribe(markSubscription_);
    std::istringstream monitors(runTool({"xrandr", "--listmonitors"}));
    for (std::string word; monitors >> word;) {
      if (word.rfind("*", 0) == 0) word.erase(0, 1);
      if (word.rfind("Velkor", 0) == 0) runTool({"xrandr", "--delmonitor", word});
    }
    runTool({"xrandr", "--fb", "1280x800", "--output", "screen", "--auto"});
  }

  // Runs xrandr, then drains the queue until everything it caused has been
  // handled: the marker's PropertyNotify comes after the change's events, and
  // its post after the screens' own. The window manager fits the work area to
  // the new monitors in its own time, a change of its own: with `workArea`
  // that answer is waited for first, so that a slow manager's is not counted
  // with the next step.
  void xrandr(std::vector<std::string> args, std::optional<Rect> workArea = std::nullopt) {
    args.insert(args.begin(), "xrandr");
    runTool(args);
    if (workArea) EXPECT_TRUE(waitUntil([&] { return rootWorkArea() == workArea; })) << "the manager's work area";
    settle();
  }

  // The first desktop's work area on the root, as the window manager set it.
  std::optional<Rect> rootWorkArea() {
    auto cookie = xcb_get_property(x_->raw(), 0, x_->root(), x_->atom(XAtom::_NET_WORKAREA), XCB_ATOM_CARDINAL, 0, 4);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(x_->raw(), cookie, nullptr);
    std::optional<Rect> area;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
      const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
      area = rect(v[0], v[1], v[2], v[3]);
    }
    std::free(reply);
    return area;
  }

  // Sets a CARDINAL list on the root as another client would, then settles.
  void setRootCardinals(const std::string& name, const std::vector<uint32_t>& values) {
    auto other = connect();
    ASSERT_TRUE(other);
    auto atom = other->internAtom(name, other->defaultDeadline());
    ASSERT_TRUE(atom);
    xcb_change_property(other->raw(), XCB_PROP_MODE_REPLACE, other->root(), atom.value(), XCB_ATOM_CARDINAL, 32,
                        uint32_t(values.size()), values.data());
    ASSERT_TRUE(other->sync(other->defaultDeadline()));
    settle();
  }

  // Pumps until every event the server sent so far has been handled.
  void settle() {
    uint32_t n = ++marksSent_;
    xcb_change_property(x_->raw(), XCB_PROP_MODE_REPLACE, x_->root(), mark_, XCB_ATOM_CARDINAL, 32, 1, &n);
    x_->flush();
    ASSERT_TRUE(waitUntil([&] {
      main_.drain();
      return marksSeen_ == marksSent_;
    }));
  }

  X11Screens& screens() { return screens_; }

  int notifications = 0;
  bool onMainThread = true;
  std::vector<Screen> seen;  // what screens() said inside the last notification

 private:
  std::shared_ptr<XConnection> x_;
  MainQueue main_;
  X11Screens screens_;
  xcb_atom_t mark_ = XCB_ATOM_NONE;
  XConnection::SubscriptionId markSubscription_ = 0;
  uint32_t marksSent_ = 0;
  uint32_t marksSeen_ = 0;
  const std::thread::id testThread_ = std::this_thread::get_id();
};

void expectScreens(const std::vector<Screen>& actual, const std::vector<ExpectedScreen>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(actual[i].name, expected[i].name);
    EXPECT_EQ(actual[i].frame, expected[i].frame);
    EXPECT_EQ(actual[i].bounds, expected[i].bounds);
  }
}

const std::vector<ExpectedScreen> kWholeScreen = {{"screen", rect(0, 0, 1280, 800), rect(0, 0, 1280, 800)}};

TEST(ScreensChangeX11, MonitorsSetAndDeletedAreReportedOnceEachOnTheMainThread) {
  ScreensRig rig;
  expectScreens(rig.screens().screens(), kWholeScreen);

  struct Step {
    std::vector<std::string> xrandr;
    bool changes;
    std::vector<ExpectedScreen> screens;
  };
  // The primary monitor comes first and its top edge is y = 0 of the frames.
  const std::vector<Step> steps = {
      // The output moves into a monitor of its own: one smaller display.
      {{"--setmonitor", "VelkorTop", "1280/339x500/132+0+0", "screen"},
       true,
       {{"VelkorTop", rect(0, 0, 1280, 500), rect(0, 0, 1280, 500)}}},
      // A primary monitor below it, without an output (RandR itself says
      // nothing about this one: only the root's ConfigureNotify comes).
      {{"--setmonitor", "*VelkorBottom", "1280/339x300/79+0+500", "none"},
       true,
       {{"VelkorBottom", rect(0, 0, 1280, 300), rect(0, 500, 1280, 300)},
        {"VelkorTop", rect(0, 300, 1280, 500), rect(0, 0, 1280, 500)}}},
      // RandR events and the root's ConfigureNotify, but the same layout.
      {{"--output", "screen", "--primary"},
       false,
       {{"VelkorBottom", rect(0, 0, 1280, 300), rect(0, 500, 1280, 300)},
        {"VelkorTop", rect(0, 300, 1280, 500), rect(0, 0, 1280, 500)}}},
      {{"--delmonitor", "VelkorBottom"}, true, {{"VelkorTop", rect(0, 0, 1280, 500), rect(0, 0, 1280, 500)}}},
      {{"--delmonitor", "VelkorTop"}, true, kWholeScreen},
  };
  int expected = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.xrandr.front() + " " + step.xrandr.at(1));
    // The manager's work area spans the monitors.
    Rect extent = step.screens.front().bounds;
    for (const auto& screen : step.screens) {
      const double right =
          std::max(extent.origin.x + extent.size.width, screen.bounds.origin.x + screen.bounds.size.width);
      const double bottom =
          std::max(extent.origin.y + extent.size.height, screen.bounds.origin.y + screen.bounds.size.height);
      extent.origin = {std::min(extent.origin.x, screen.bounds.origin.x),
                       std::min(extent.origin.y, screen.bounds.origin.y)};
      extent.size = {right - extent.origin.x, bottom - extent.origin.y};
    }
    rig.xrandr(step.xrandr, extent);
    expected += step.changes ? 1 : 0;
    EXPECT_EQ(rig.notifications, expected);
    expectScreens(rig.screens().screens(), step.screens);
    if (step.changes) expectScreens(rig.seen, step.screens);
  }
  EXPECT_TRUE(rig.onMainThread);
}

TEST(ScreensChangeX11, WithEveryOutputOffTheRootAsItIsNowIsTheScreen) {
  ScreensRig rig;
  // No monitor is left: the whole root stands in, at its new size.
  rig.xrandr({"--output", "screen", "--off", "--fb", "1024x768"}, rect(0, 0, 1024, 768));
  EXPECT_EQ(rig.notifications, 1);
  const std::vector<ExpectedScreen> small = {{"screen", rect(0, 0, 1024, 768), rect(0, 0, 1024, 768)}};
  expectScreens(rig.screens().screens(), small);
  expectScreens(rig.seen, small);
  // The pointer is measured against the same height.
  EXPECT_LE(rig.screens().pointerLocation().y, 768);

  rig.xrandr({"--fb", "1280x800", "--output", "screen", "--auto"}, rect(0, 0, 1280, 800));
  EXPECT_EQ(rig.notifications, 2);
  expectScreens(rig.screens().screens(), kWholeScreen);
}

TEST(ScreensChangeX11, NoNotificationAfterTheWatchEnds) {
  ScreensRig rig;
  rig.screens().watchChanges({}, {});
  rig.xrandr({"--setmonitor", "VelkorOther", "640/169x400/106+0+0", "none"});
  rig.xrandr({"--delmonitor", "VelkorOther"});
  EXPECT_EQ(rig.notifications, 0);
}

// The work area is kept between calls, and a change of it is in the very next
// screens() once the root's event has come. A change of the visible frames is
// reported like a change of the monitors, once, whether the work area itself
// changes (a dock reserves an edge, the window manager catches up with the
// monitors) or the current desktop changes to one with another work area; a
// work area set again as it was is not.
TEST(ScreensChangeX11, AChangedWorkAreaIsReportedAndInTheNextScreens) {
  ScreensRig rig;
  const auto original = cardinalProperty(0, "_NET_WORKAREA");
  const auto current = cardinalProperty(0, "_NET_CURRENT_DESKTOP");
  ASSERT_FALSE(current.empty());
  const size_t at = size_t(current[0]) * 4;
  ASSERT_GE(original.size(), at + 4);
  auto visibleOf = [](const std::vector<Screen>& list) { return list.empty() ? Rect{} : list.front().visibleFrame; };
  auto visible = [&] { return visibleOf(rig.screens().screens()); };
  auto area = [](const std::vector<uint32_t>& v, size_t i) {
    return ScreenSpace(rect(0, 0, 1280, 800)).toGlobal(rect(v[i], v[i + 1], v[i + 2], v[i + 3]));
  };
  EXPECT_EQ(visible(), area(original, at));
  int expected = 0;
  for (const std::array<uint32_t, 4>& next :
       {std::array<uint32_t, 4>{0, 40, 1280, 700}, std::array<uint32_t, 4>{100, 0, 1180, 760}}) {
    auto changed = original;
    std::copy(next.begin(), next.end(), changed.begin() + long(at));
    rig.setRootCardinals("_NET_WORKAREA", changed);
    EXPECT_EQ(visible(), area(changed, at));
    EXPECT_EQ(rig.notifications, ++expected);
    EXPECT_EQ(visibleOf(rig.seen), area(changed, at));
    // The same again: nothing to report.
    rig.setRootCardinals("_NET_WORKAREA", changed);
    EXPECT_EQ(rig.notifications, expected);
  }
  rig.setRootCardinals("_NET_WORKAREA", original);
  EXPECT_EQ(visible(), area(original, at));
  EXPECT_EQ(rig.notifications, ++expected);

  // Another desktop with a work area of its own, made current and left.
  ASSERT_GE(original.size(), 8u);
  const size_t otherAt = at == 0 ? 4 : 0;
  auto perDesktop = original;
  const std::array<uint32_t, 4> otherArea{0, 0, 1280, 770};
  std::copy(otherArea.begin(), otherArea.end(), perDesktop.begin() + long(otherAt));
  rig.setRootCardinals("_NET_WORKAREA", perDesktop);
  EXPECT_EQ(rig.notifications, expected) << "another desktop's work area changed";
  rig.setRootCardinals("_NET_CURRENT_DESKTOP", {uint32_t(otherAt / 4)});
  EXPECT_EQ(visible(), area(perDesktop, otherAt));
  EXPECT_EQ(rig.notifications, ++expected);
  EXPECT_EQ(visibleOf(rig.seen), area(perDesktop, otherAt));
  rig.setRootCardinals("_NET_CURRENT_DESKTOP", {current[0]});
  EXPECT_EQ(visible(), area(perDesktop, at));
  EXPECT_EQ(rig.notifications, ++expected);
  rig.setRootCardinals("_NET_WORKAREA", original);
  EXPECT_EQ(rig.notifications, expected);
  EXPECT_TRUE(rig.onMainThread);
}

// The main screen follows the active window from monitor to monitor, and the
// pointer read after a warp is where the pointer went, though both are kept
// between calls.
TEST(ScreensChangeX11, MainScreenFollowsTheActiveWindowAndThePointerIsReadAfresh) {
  ScreensRig rig;
  rig.xrandr({"--setmonitor", "*VelkorLeft", "640/169x800/212+0+0", "screen"});
  rig.xrandr({"--setmonitor", "VelkorRight", "640/169x800/212+640+0", "none"});
  ASSERT_EQ(rig.screens().screens().size(), 2u);
  auto client = TestClient::start({"--window", "--title", "Wanderer", "--geometry", "100,120,300,200"});
  ASSERT_TRUE(client);
  ASSERT_TRUE(activate(client->window()));
  auto mainName = [&] {
    for (const auto& s : rig.screens().screens())
      if (s.isMain) return s.name;
    return std::string();
  };
  const std::string window = std::to_string(client->window());
  struct Move {
    int x;
    const char* main;
  };
  for (const Move& move :
       {Move{100, "VelkorLeft"}, Move{800, "VelkorRight"}, Move{60, "VelkorLeft"}, Move{900, "VelkorRight"}}) {
    SCOPED_TRACE(move.main);
    runTool({"xdotool", "windowmove", window, std::to_string(move.x), "100"});
    ASSERT_TRUE(waitUntil([&] { return std::abs(clientOrigin(client->window()).x - move.x) < 40; }));
    rig.settle();
    // Asked twice: the second answer comes from what the first kept.
    EXPECT_EQ(mainName(), move.main);
    EXPECT_EQ(mainName(), move.main);
  }

  // Another window made active, nothing moved: the main screen goes with it.
  auto stayer = TestClient::start({"--window", "--title", "Stayer", "--geometry", "100,120,300,200"});
  ASSERT_TRUE(stayer);
  for (const auto& [active, expected] :
       {std::pair{stayer->window(), "VelkorLeft"}, std::pair{client->window(), "VelkorRight"},
        std::pair{stayer->window(), "VelkorLeft"}}) {
    SCOPED_TRACE(expected);
    ASSERT_TRUE(activate(active));
    rig.settle();
    EXPECT_EQ(mainName(), expected);
  }

  for (const Point& to : {Point{700, 100}, Point{100, 700}, Point{1000, 300}}) {
    runTool({"xdotool", "mousemove", "--sync", std::to_string(int(to.x)), std::to_string(int(to.y))});
    // The pointer's pixel: its cell's lower left corner.
    const Point expected{to.x, 800 - to.y - 1};
    EXPECT_TRUE(waitUntil([&] { return rig.screens().pointerLocation() == expected; }, 1000ms))
        << "pointer at " << to.x << "," << to.y;
  }
}

}  // namespace
}  // namespace velkor
