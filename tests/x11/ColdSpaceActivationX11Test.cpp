// The other-desktop activation against a real X server and window manager:
// the client's window lives on the second desktop while the first shows; a
// resolve switches the manager to the second desktop and hands back the
// window's element. The full-screen letter then goes on with the row found,
// as it does for a window on another desktop; its step, run after the window
// actions have gone, still makes the window cover the screen and says nothing.
#include <gtest/gtest.h>

#include "activation/ColdSpaceActivation.h"
#include "activation/WindowActions.h"
#include "activation/WindowActionsRig.h"
#include "activation/SpaceSwitchHelper.h"
#include "model/ProcessIdentityResolver.h"
#include "x11/X11InProcessPlatform.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

// The controller side, as far as the activation asks for it.
class TestHost : public ColdSpaceActivationHost {
 public:
  bool active() const override { return false; }
  Uuid sessionID() const override { return session; }
  Uuid activationGeneration() const override { return generation; }
  void setActivationGate(WindowActivationGateRef g) override { gate = std::move(g); }
  void cancelPendingActivation() override {
    generation = Uuid::random();
    if (auto g = std::exchange(gate, nullptr)) g->cancel();
  }
  void showStatusToast(const std::string& message) override { toasts.push_back(message); }
  void closeWindow(const WindowItem&) override {}
  void performWindowAction(WindowAction, const WindowItem&) override {}
  void moveWindowSpace(const WindowItem&, int, std::optional<uint64_t>, const std::vector<DesktopSpaces>&,
                       const SpaceIdSet&) override {}
  void activate(const WindowItem&) override {}

  Uuid session = Uuid::random();
  Uuid generation = Uuid::random();
  WindowActivationGateRef gate;
  std::vector<std::string> toasts;
};

TEST(ColdSpaceActivationX11Test, ResolveSwitchesToTheWindowsDesktopAndFindsIt) {
  auto client = TestClient::start({"--window", "--title", "Here", "--window", "--title", "Away"});
  ASSERT_TRUE(client);
  const uint32_t away = client->window(1);
  runTool({"wmctrl", "-s", "0"});
  runTool({"xdotool", "set_desktop_for_window", std::to_string(away), "1"});
  ASSERT_TRUE(waitUntil([&] { return cardinalProperty(away, "_NET_WM_DESKTOP") == std::vector<uint32_t>{1}; }));
  ASSERT_TRUE(waitUntil([&] { return cardinalProperty(0, "_NET_CURRENT_DESKTOP") == std::vector<uint32_t>{0}; }));

  auto x = connect();
  ASSERT_TRUE(x);
  X11InProcessPlatform platform(x);
  SpaceSwitchHelper helper(platform.spaces);
  TestHost host;
  auto cold =
      ColdSpaceActivation::create(ColdSpacePlatform{platform.accessibility, platform.windowServer, *platform.kernel,
                                                    SpaceMembershipReader::create(platform.spaces), helper},
                                  Executors::onThreads(platform.loop, platform.pools), host);

  const RunningApplicationRef app = platform.waitForApplication(client->pid());
  ASSERT_TRUE(app);
  auto process = ProcessIdentityResolver::identity(*platform.kernel, client->pid(), std::nullopt);
  ASSERT_TRUE(process);

  std::optional<std::optional<WindowItem>> answer;
  bool timedOut = false;
  cold->activateColdSpaceWindow(app, *process, away, std::nullopt, std::nullopt, ColdWindowAction::resolve,
                                [&](std::optional<WindowItem> row) { answer = std::move(row); });
  // Bounds the wait; the activation itself gives up after about 2.5 s.
  platform.loop.postAfter(10.0, [&] { timedOut = true; });
  platform.loop.runNested([&] { return answer.has_value() || timedOut; });

  ASSERT_TRUE(answer.has_value()) << "no answer within 10 s";
  ASSERT_TRUE(answer->has_value()) << (host.toasts.empty() ? "answered with nothing" : host.toasts.front());
  const WindowItem& row = **answer;
  EXPECT_EQ(cardinalProperty(0, "_NET_CURRENT_DESKTOP"), std::vector<uint32_t>{1});
  ASSERT_TRUE(row.window);
  EXPECT_EQ(platform.accessibility.windowNumber(row.window).value(), away);
  EXPECT_EQ(row.serverWindowID, away);
  EXPECT_EQ(row.processIdentity, *process);
  EXPECT_EQ(row.app, app);
  EXPECT_FALSE(host.gate) << "cleared on success";
  EXPECT_TRUE(host.toasts.empty());

  {
    testing::FakeHost actionsHost;
    actionsHost.workspace = &platform.workspace;
    actionsHost.isActive = false;
    auto actions = WindowActions::create(
        actionsHost,
        WindowActionsPlatform{platform.accessibility, platform.windowServer, *platform.kernel, platform.workspace},
        Executors::onThreads(platform.loop, platform.pools));
    actions->performWindowAction(WindowAction::toggleFullScreen, row);
    actions.reset();
    // The step is due 0.01 s after the request.
    bool stepDue = false;
    platform.loop.postAfter(0.1, [&] { stepDue = true; });
    platform.loop.runNested([&] { return stepDue; });
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x->raw())).data;
    std::optional<ToolGeometry> full;
    EXPECT_TRUE(waitUntil(
        [&] {
          full = toolGeometryOf(away);
          return stateHas(away, "_NET_WM_STATE_FULLSCREEN") && activeWindow() == away && full &&
                 full->width == screen->width_in_pixels && full->height == screen->height_in_pixels &&
                 clientOrigin(away) == Point{0, 0};
        },
        3000ms))
        << "the window did not cover the screen: " << (full ? full->width : 0) << "x" << (full ? full->height : 0)
        << " at " << clientOrigin(away).x << "," << clientOrigin(away).y;
    EXPECT_TRUE(actionsHost.toasts.empty());
  }

  runTool({"wmctrl", "-s", "0"});
}

}  // namespace
}  // namespace velkor
