// The edge sidebar in the real program: with the sidebar shown when the
// pointer reaches the left edge (set in the settings file), moving the pointer
// there maps a panel that lists the open windows; clicking a row brings that
// window forward and hides the sidebar; moving away hides it too. A list
// longer than the sidebar opens at its top each time it is shown. With
// thumbnails on, minimized windows keep their last previews, however many.
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

// The rows of the last "Velkor sidebar: " line (or another `tag`'s) read in
// full on standard error.
std::vector<std::string> shownRows(const std::string& errors, const std::string& tag = "Velkor sidebar: ") {
  const auto end = errors.rfind('\n');
  if (end == std::string::npos) return {};
  auto at = errors.rfind(tag, end);
  if (at == std::string::npos) return {};
  std::string line = errors.substr(at + tag.size(), errors.find('\n', at) - at - tag.size());
  std::vector<std::string> rows;
  for (size_t start = 0; start <= line.size();) {
    size_t end = line.find(" | ", start);
    if (end == std::string::npos) end = line.size();
    if (end > start) rows.push_back(line.substr(start, end - start));
    start = end + 3;
  }
  return rows;
}

// The pixels of a patch of `window`'s own contents, 4 bytes each, blue first
// (24- and 32-bit visuals both come so); empty when they could not be read.
std::vector<uint8_t> patchPixels(uint32_t window, int x, int y, int width, int height) {
  auto connection = connect();
  if (!connection) return {};
  xcb_connection_t* c = connection->raw();
  xcb_get_image_reply_t* image = xcb_get_image_reply(c,
                                                     xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x),
                                                                   int16_t(y), uint16_t(width), uint16_t(height), ~0u),
                                                     nullptr);
  if (!image) return {};
  std::vector<uint8_t> pixels;
  const int length = xcb_get_image_data_length(image);
  const uint8_t* data = xcb_get_image_data(image);
  if (length >= width * height * 4) pixels.assign(data, data + width * height * 4);
  std::free(image);
  return pixels;
}

// The brightest channel over a patch of `window`'s own pixels (-1 when they
// could not be read).
int brightestInPatch(uint32_t window, int x, int y, int width, int height) {
  const auto pixels = patchPixels(window, x, y, width, height);
  if (pixels.empty()) return -1;
  int brightest = -1;
  for (size_t i = 0; i + 4 <= pixels.size(); i += 4)
    brightest = std::max({brightest, int(pixels[i]), int(pixels[i + 1]), int(pixels[i + 2])});
  return brightest;
}

TEST(SwivaneSidebar, TheLeftEdgeShowsTheOpenWindowsAndARowClickActivatesItsWindow) {
  auto notes = TestClient::start(
      {"--window", "--title", "Sidebar notes", "--class", "notes.Notes", "--geometry", "400,60,400,300"});
  auto mail = TestClient::start(
      {"--window", "--title", "Sidebar mail", "--class", "mail.Mail", "--geometry", "600,300,400,300"});
  ASSERT_TRUE(notes && mail);
  ASSERT_TRUE(activate(notes->window()));
  ASSERT_TRUE(activate(mail->window()));

  SwivaneProcess swivane(VELKOR_SWIVANE);
  swivane.writeSettings(R"({"sidebarMode": "edgeHover", "sidebarEdge": "left"})");
  ASSERT_TRUE(swivane.start({"--diagnostics"}));
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();

  auto show = [&] {
    for (int attempt = 0; attempt < 10; ++attempt) {
      runTool({"xdotool", "mousemove", "600", "400"});
      std::this_thread::sleep_for(100ms);
      runTool({"xdotool", "mousemove", "0", "400"});
      if (waitUntil([&] { return swivane.panelShown(); }, 1000ms)) return true;
    }
    return false;
  };
  ASSERT_TRUE(show()) << swivane.errorsUntil("\n", 200ms);
  // Each application's rows are published as soon as its windows are read,
  // in whichever order the reads finish: read on, a line at a time, until a
  // publication lists both windows.
  std::vector<std::string> rows;
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto lines = static_cast<size_t>(std::count(swivane.errors().begin(), swivane.errors().end(), '\n'));
        swivane.errorsUntilCount("\n", lines + 1, 100ms);
        rows = shownRows(swivane.errors());
        return rows.size() == 2;
      },
      5000ms))
      << swivane.errors();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Sidebar notes"), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Sidebar mail"), rows.end());
  const uint32_t panel = swivane.mappedWindows().front();
  auto g = toolGeometryOf(panel);
  ASSERT_TRUE(g);
  // Docked at the left edge, two rows high.
  EXPECT_EQ(g->x, 10);
  EXPECT_EQ(g->height, 2 * 54 + 52);
  // The rows lie on the dark glass: nothing behind them paints a light
  // background (a patch right of the titles, in the first row).
  const int brightest = brightestInPatch(panel, 200, 34 + 30, 40, 16);
  EXPECT_GE(brightest, 0) << "the panel's pixels could not be read";
  EXPECT_LT(brightest, 0x60) << "a light background behind the rows";
  std::filesystem::create_directories(VELKOR_BINARY_DIR "/panel-images");
  runTool({VELKOR_SCREEN_GRAB, VELKOR_BINARY_DIR "/panel-images/x11-sidebar-left-edge.png"});
  // The sidebar never took the focus from the window in front; it is mapped
  // past the window manager, above the windows and not among them.
  EXPECT_EQ(activeWindow(), mail->window());
  EXPECT_EQ(keyboardFocus(), mail->window());
  EXPECT_TRUE(overridesWindowManager(panel));
  EXPECT_TRUE(stackedAbove(panel, mail->window()));
  const auto managed = managedWindows();
  EXPECT_EQ(std::find(managed.begin(), managed.end(), panel), managed.end());

  // A click on the "Sidebar notes" row brings that window forward.
  const size_t row = std::find(rows.begin(), rows.end(), "Sidebar notes") - rows.begin();
  const int x = g->x + 8 + 120;
  const int y = g->y + 34 + static_cast<int>(row) * 54 + 25;
  runTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
  std::this_thread::sleep_for(150ms);
  runTool({"xdotool", "click", "1"});
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == notes->window(); }, 3000ms))
      << "active window " << activeWindow() << "; " << swivane.errors();
  EXPECT_TRUE(waitUntil([&] { return !swivane.panelShown(); }, 2000ms)) << "the sidebar stayed after the click";

  // Shown again at the edge, then hidden a moment after the pointer left.
  ASSERT_TRUE(show());
  runTool({"xdotool", "mousemove", "900", "400"});
  EXPECT_TRUE(waitUntil([&] { return !swivane.panelShown(); }, 2000ms)) << "the sidebar stayed after leaving";

  // More windows than the sidebar holds: scrolled down, a row chosen there,
  // the next showing starts at the top of the list, where the most recent
  // windows are, not where the last one was left. The scroll bar's pixels
  // tell where the list stands.
  std::vector<std::string> args;
  for (int i = 1; i <= 16; ++i)
    args.insert(args.end(), {"--window", "--title", "term-" + std::to_string(i), "--class", "term.Term", "--geometry",
                             std::to_string(300 + i * 20) + "," + std::to_string(40 + i * 20) + ",300,200"});
  auto terms = TestClient::start(args);
  ASSERT_TRUE(terms);
  ASSERT_TRUE(show());
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto lines = static_cast<size_t>(std::count(swivane.errors().begin(), swivane.errors().end(), '\n'));
        swivane.errorsUntilCount("\n", lines + 1, 100ms);
        return shownRows(swivane.errors()).size() == 18;
      },
      8000ms))
      << swivane.errors();
  const uint32_t tall = swivane.mappedWindows().front();
  auto big = toolGeometryOf(tall);
  ASSERT_TRUE(big);
  ASSERT_LT(big->height, 18 * 54 + 52) << "the list fits: nothing to scroll";
  // A few columns inside the scroll bar, over the scroll area's height.
  auto bar = [&] { return patchPixels(tall, big->width - 8 - 6, 34, 4, big->height - 40); };
  auto top = bar();
  ASSERT_FALSE(top.empty());
  const std::string rowX = std::to_string(big->x + 8 + 120);
  runTool({"xdotool", "mousemove", rowX, std::to_string(big->y + big->height / 2)});
  for (int notch = 0; notch < 4; ++notch) runTool({"xdotool", "click", "5"});
  ASSERT_TRUE(waitUntil([&] { return bar() != top; }, 2000ms)) << "the list did not scroll";
  // Re-drawn while shown, the list stays where it was scrolled to.
  auto renders = [&] {
    size_t n = 0;
    for (size_t at = swivane.errors().find("Velkor sidebar: "); at != std::string::npos;
         at = swivane.errors().find("Velkor sidebar: ", at + 1))
      ++n;
    return n;
  };
  swivane.errorsUntilCount("Velkor sidebar: ", renders() + 1, 4000ms);
  EXPECT_NE(bar(), top) << "a refresh while shown moved the list back to its top";
  runTool({"xdotool", "click", "1"});
  EXPECT_TRUE(waitUntil([&] { return !swivane.panelShown(); }, 2000ms)) << "the sidebar stayed after the click";
  ASSERT_TRUE(show());
  EXPECT_TRUE(waitUntil([&] { return bar() == top; }, 2000ms))
      << "the list opened where it was left, its most recent rows hidden above";

  // Thumbnails switched on, with no switcher session since the start: the
  // sidebar's passes capture each of the eighteen windows in turn, and once
  // all of them are minimized each row shows its window's last preview.
  replacePreferencesFile(swivane.home() / "config" / "Swivane" / "local.swivane.app.json",
                         R"({"sidebarMode": "edgeHover", "sidebarEdge": "left", "sidebarPreviews": true})");
  auto previews = [&] {
    const auto lines = static_cast<size_t>(std::count(swivane.errors().begin(), swivane.errors().end(), '\n'));
    swivane.errorsUntilCount("\n", lines + 1, 200ms);
    return shownRows(swivane.errors(), "Velkor sidebar previews: ");
  };
  std::vector<std::string> shown;
  ASSERT_TRUE(waitUntil([&] { return (shown = previews()).size() == 18; }, 20000ms)) << ::testing::PrintToString(shown);
  std::vector<uint32_t> windows = {notes->window(), mail->window()};
  for (uint32_t w : terms->windows()) windows.push_back(w);
  for (uint32_t w : windows) ASSERT_TRUE(minimize(w));
  auto allLast = [&] {
    return shown.size() == 18 &&
           std::all_of(shown.begin(), shown.end(), [](const std::string& row) { return row.ends_with(" (last)"); });
  };
  EXPECT_TRUE(waitUntil(
      [&] {
        shown = previews();
        return allLast();
      },
      8000ms))
      << "minimized windows lost their last previews: " << ::testing::PrintToString(shown);
}

}  // namespace
}  // namespace velkor
