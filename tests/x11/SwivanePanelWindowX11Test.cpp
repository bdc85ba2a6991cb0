// The switcher panel as the display sees it: mapped past the window manager
// (override-redirect), so it shows at once even while the manager is busy; it
// stays above managed windows that are mapped or raised while it is up, never
// takes the focus, is not among the managed windows (nor in the switcher's
// own list) and stays up when the shown desktop changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

bool listedByManager(uint32_t window) {
  for (const char* list : {"_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING"}) {
    auto windows = cardinalProperty(0, list);
    if (std::find(windows.begin(), windows.end(), window) != windows.end()) return true;
  }
  return false;
}

TEST(SwivanePanelWindowTest, ThePanelBypassesTheManagerStaysAboveOnEveryDesktopAndNeverTakesTheFocus) {
  SwivaneProcess swivane(VELKOR_SWIVANE);
  auto client = TestClient::start({"--window", "--title", "Ordinary"});
  ASSERT_TRUE(client);
  ASSERT_TRUE(activate(client->window()));
  runTool({"wmctrl", "-s", "0"});
  ASSERT_TRUE(waitUntil([] { return currentDesktop() == 0; }));
  ASSERT_TRUE(waitUntil([&] { return keyboardFocus() == client->window(); }))
      << "the manager did not give the keyboard to the window; focus " << keyboardFocus();

  ASSERT_TRUE(swivane.start());
  ASSERT_TRUE(swivane.openSession()) << swivane.errorsUntil("\n", 200ms);
  const std::vector<uint32_t> shown = swivane.mappedWindows();
  ASSERT_FALSE(shown.empty());
  for (uint32_t panel : shown) {
    EXPECT_TRUE(overridesWindowManager(panel)) << panel;
    EXPECT_EQ(topLevelOf(panel), panel) << "the manager framed the panel " << panel;
    EXPECT_FALSE(listedByManager(panel)) << panel;
    EXPECT_TRUE(stackedAbove(panel, client->window())) << panel;
  }
  // Shown without taking anything from the window the user is in.
  EXPECT_EQ(activeWindow(), client->window());
  EXPECT_EQ(keyboardFocus(), client->window());

  // A window mapped while the panel is up, then the first one raised again:
  // the manager restacks its frames, the panel stays on top of both.
  auto newcomer = TestClient::start({"--window", "--title", "Newcomer"});
  ASSERT_TRUE(newcomer);
  ASSERT_TRUE(swivane.sync());
  ASSERT_TRUE(swivane.panelShown()) << "a new window ended the session";
  for (uint32_t panel : swivane.mappedWindows()) {
    EXPECT_TRUE(stackedAbove(panel, newcomer->window())) << panel;
    EXPECT_FALSE(listedByManager(panel)) << panel;
  }
  ASSERT_TRUE(activate(client->window()));
  ASSERT_TRUE(swivane.sync());
  ASSERT_TRUE(stackedAbove(client->window(), newcomer->window()));
  for (uint32_t panel : swivane.mappedWindows()) EXPECT_TRUE(stackedAbove(panel, client->window())) << panel;

  // Another desktop shown: the ordinary windows go, the panel stays on top.
  runTool({"wmctrl", "-s", "1"});
  EXPECT_TRUE(waitUntil([] { return currentDesktop() == 1; }));
  ASSERT_TRUE(swivane.sync());
  EXPECT_TRUE(swivane.panelShown()) << "the panel left with the desktop";
  for (uint32_t panel : swivane.mappedWindows())
    for (uint32_t managed : managedWindows()) EXPECT_TRUE(stackedAbove(panel, managed)) << panel << " " << managed;
  pressKey("Escape");
  releaseKey("alt");
  runTool({"wmctrl", "-s", "0"});
  EXPECT_TRUE(waitUntil([] { return currentDesktop() == 0; }));
}

}  // namespace
}  // namespace velkor
