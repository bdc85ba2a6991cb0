// The switcher panel as the display sees it: mapped past the window manager
// (override-redirect), so it shows at once even while the manager is busy; it
// stays above managed windows that are mapped or raised while it is up, never
// takes the focus, is not among the managed windows (nor in the switcher's
// own list) and stays up when the shown desktop changes. Shown again, it
// shows its content again, whole.
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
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
  ASSERT_TRUE(swivane.sync());
  EXPECT_FALSE(swivane.panelShown());
  runTool({"wmctrl", "-s", "0"});
  EXPECT_TRUE(waitUntil([] { return currentDesktop() == 0; }));

  // A window raised while the panel was away: the next session's panel, the
  // same window shown again, comes above it.
  ASSERT_TRUE(activate(newcomer->window()));
  ASSERT_TRUE(swivane.sync());
  ASSERT_TRUE(stackedAbove(newcomer->window(), client->window()));
  ASSERT_TRUE(swivane.openSession()) << swivane.errorsUntil("\n", 200ms);
  EXPECT_EQ(swivane.mappedWindows(), shown);
  for (uint32_t panel : swivane.mappedWindows()) {
    EXPECT_TRUE(stackedAbove(panel, newcomer->window())) << panel;
    EXPECT_TRUE(overridesWindowManager(panel)) << panel;
    EXPECT_FALSE(listedByManager(panel)) << panel;
  }
  EXPECT_EQ(keyboardFocus(), newcomer->window());
  pressKey("Escape");
  releaseKey("alt");
}

// The window's pixels as the screen shows them (empty when unreadable).
std::vector<uint8_t> shownPixels(XConnection& x, uint32_t window) {
  auto geometry = xcb_get_geometry_reply(x.raw(), xcb_get_geometry(x.raw(), window), nullptr);
  if (!geometry) return {};
  const uint16_t width = geometry->width, height = geometry->height;
  free(geometry);
  auto image = xcb_get_image_reply(
      x.raw(), xcb_get_image(x.raw(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u), nullptr);
  if (!image) return {};
  const uint8_t* data = xcb_get_image_data(image);
  std::vector<uint8_t> out(data, data + xcb_get_image_data_length(image));
  free(image);
  return out;
}

// The pixels once two looks a while apart agree (icons and rows have come).
std::vector<uint8_t> settledPixels(XConnection& x, uint32_t window) {
  std::vector<uint8_t> last = shownPixels(x, window);
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(150ms);
    std::vector<uint8_t> now = shownPixels(x, window);
    if (now == last) return now;
    last = std::move(now);
  }
  return last;
}

// The next session's panel shows the same list drawn whole, not what its
// window held before it was hidden.
TEST(SwivanePanelWindowTest, ThePanelShownAgainShowsItsContentWhole) {
  SwivaneProcess swivane(VELKOR_SWIVANE);
  auto apps = frontAndPrevious();
  ASSERT_TRUE(apps.first && apps.second);
  auto x = connect();
  // The panel's features (badges, the hint line) come with the first plugin
  // pass: every session after it shows the same.
  ASSERT_TRUE(swivane.start({"--diagnostics"}));
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  std::vector<uint8_t> first;
  uint32_t firstWindow = 0;
  for (int session = 0; session < 3; ++session) {
    ASSERT_TRUE(swivane.openSession()) << swivane.errorsUntil("\n", 200ms);
    const auto shown = swivane.mappedWindows();
    ASSERT_EQ(shown.size(), 1u);
    const std::vector<uint8_t> pixels = settledPixels(*x, shown.front());
    ASSERT_FALSE(pixels.empty());
    // Not a blank: the glass and the rows differ from pixel to pixel.
    EXPECT_GT(std::count(pixels.begin(), pixels.end(), pixels.front()), 0);
    EXPECT_LT(std::count(pixels.begin(), pixels.end(), pixels.front()), static_cast<long>(pixels.size()) * 9 / 10);
    if (session == 0) {
      first = pixels;
      firstWindow = shown.front();
    } else {
      EXPECT_EQ(shown.front(), firstWindow);
      EXPECT_TRUE(pixels == first) << "session " << session + 1 << " shows other pixels than the first";
    }
    pressKey("Escape");
    ASSERT_TRUE(swivane.sync() && !swivane.panelShown());
    releaseKey("alt");
  }
}

}  // namespace
}  // namespace velkor
