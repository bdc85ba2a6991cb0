// The application's session keys reaching real windows on the test display:
// window-action letters typed while the panel is up act on the selected
// window, and a launch option the program cannot serve says so.
#include <gtest/gtest.h>

#include <string>

#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

TEST(SwivaneActionsTest, TheMinimizeAndZoomLettersActOnTheSelectedWindow) {
  // Declared first, so the program stops after the windows are gone.
  SwivaneProcess swivane(VELKOR_SWIVANE);
  // "second" was used just before "first": Alt+Tab selects it.
  auto apps = frontAndPrevious();
  ASSERT_TRUE(apps.first && apps.second);
  TestClient& first = *apps.first;
  TestClient& second = *apps.second;

  // The window actions come with the "window-actions" plugin, on once the
  // first inspection pass after the start has been applied.
  ASSERT_TRUE(swivane.start({"--diagnostics"}));
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  ASSERT_TRUE(swivane.openSession()) << "no panel after Alt+Tab; standard error: " << swivane.errorsUntil("\n", 200ms);
  pressKey("m");
  // The window manager does the minimizing: what it shows is polled.
  const bool minimized = waitUntil([&] { return stateHas(second.window(), "_NET_WM_STATE_HIDDEN"); }, 3000ms);
  EXPECT_TRUE(minimized) << "the selected window was not minimized; standard error: "
                         << swivane.errorsUntil("\n", 200ms);
  EXPECT_TRUE(swivane.sync() && !swivane.panelShown()) << "the action left the panel up";
  releaseKey("alt");
  EXPECT_FALSE(stateHas(first.window(), "_NET_WM_STATE_HIDDEN"));
  EXPECT_FALSE(waitUntil([&] { return activeWindow() == second.window(); }, 1000ms))
      << "the minimized window was brought forward";

  // The zoom letter on the same window: it comes forward and the window
  // manager maximises it, asked directly.
  ASSERT_TRUE(swivane.openSession()) << swivane.errorsUntil("\n", 200ms);
  pressKey("z");
  releaseKey("alt");
  EXPECT_TRUE(waitUntil(
      [&] {
        return stateHas(second.window(), "_NET_WM_STATE_MAXIMIZED_VERT") &&
               stateHas(second.window(), "_NET_WM_STATE_MAXIMIZED_HORZ");
      },
      3000ms))
      << "the selected window was not zoomed; standard error: " << swivane.errorsUntil("\n", 200ms);
  EXPECT_FALSE(stateHas(first.window(), "_NET_WM_STATE_MAXIMIZED_VERT"));
}

// The window itself is the settings-window tests' subject; here: asking for it
// at launch neither fails nor ends the program.
TEST(SwivaneActionsTest, SettingsAtLaunchOpensTheWindowAndKeepsRunning) {
  SwivaneProcess swivane(VELKOR_SWIVANE);
  ASSERT_TRUE(swivane.start({"--settings"}));
  // The launch actions run before the first answer to the sync request; the
  // window is a managed one, which the window manager maps in its own time.
  ASSERT_TRUE(swivane.waitStarted());
  EXPECT_TRUE(waitUntil([&] { return swivane.panelShown(); }, 5000ms)) << "no window: " << swivane.errors();
  EXPECT_FALSE(swivane.child().wait(500ms)) << "the program ended";
  EXPECT_EQ(swivane.errors().find("not available"), std::string::npos) << swivane.errors();
}

}  // namespace
}  // namespace velkor
