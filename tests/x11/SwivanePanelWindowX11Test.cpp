// The switcher panel as the window manager sees it: on every desktop and
// above ordinary windows, so it stays up when the shown desktop changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

TEST(SwivanePanelWindowTest, ThePanelIsOnEveryDesktopAndAboveOrdinaryWindows) {
  SwivaneProcess swivane(VELKOR_SWIVANE);
  auto client = TestClient::start({"--window", "--title", "Ordinary"});
  ASSERT_TRUE(client);
  ASSERT_TRUE(activate(client->window()));
  runTool({"wmctrl", "-s", "0"});
  ASSERT_TRUE(waitUntil([] { return currentDesktop() == 0; }));

  ASSERT_TRUE(swivane.start());
  ASSERT_TRUE(swivane.openSession()) << swivane.errorsUntil("\n", 200ms);
  const std::vector<uint32_t> shown = swivane.mappedWindows();
  ASSERT_FALSE(shown.empty());
  for (uint32_t panel : shown) {
    // The window manager keeps "every desktop" as the desktop number (a
    // manager without a sticky state drops that hint).
    EXPECT_EQ(cardinalProperty(panel, "_NET_WM_DESKTOP"), std::vector<uint32_t>{0xFFFFFFFF}) << panel;
    EXPECT_TRUE(stateHas(panel, "_NET_WM_STATE_ABOVE")) << panel;
  }
  EXPECT_EQ(cardinalProperty(client->window(), "_NET_WM_DESKTOP"), std::vector<uint32_t>{0});

  // Another desktop shown: the ordinary window goes, the panel stays.
  runTool({"wmctrl", "-s", "1"});
  EXPECT_TRUE(waitUntil([] { return currentDesktop() == 1; }));
  EXPECT_TRUE(swivane.panelShown()) << "the panel left with the desktop";
  pressKey("Escape");
  releaseKey("alt");
  runTool({"wmctrl", "-s", "0"});
  EXPECT_TRUE(waitUntil([] { return currentDesktop() == 0; }));
}

}  // namespace
}  // namespace velkor
