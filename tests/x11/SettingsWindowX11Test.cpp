// The settings window of the real program on the test display: "--settings"
// and the status menu's "Settings…" map it, its switches write the preferences
// file and the autostart entry, and an edit of the file by another program is
// applied while it runs, also in the profile dialogs left open meanwhile.
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "x11/X11TestSupport.h"
#include "x11/X11TestTray.h"

namespace velkor {
namespace {

using namespace x11test;
namespace fs = std::filesystem;

// Where the user finds the window's parts, from the client area's top left:
// the tabs are 110 points wide and 24 high in a row from (11, 10). Each page
// has a section title over two columns of controls, a row each; the boxes
// clicked here are the middle of a check box's box, where the layout puts it
// at the test display's font.
struct Spot {
  double x, y;
};
struct PixelBox {
  int left, top, right, bottom;
  int pixels = 0;  // how many in it are of the colour looked for
};
constexpr Spot kShowAppNames{38, 91};     // General, left column, first row
constexpr Spot kLaunchAtLogin{38, 151};   // General, left column, third row
constexpr Spot kStartSearching{405, 91};  // Profiles, right column, first row (its y)

void clickAt(uint32_t window, double x, double y) {
  const Point origin = clientOrigin(window);
  runTool({"xdotool", "mousemove", std::to_string(int(origin.x + x)), std::to_string(int(origin.y + y)), "click", "1"});
}

// The row of the six tabs, which shows the one chosen.
constexpr Spot kTabRow{11, 8};
constexpr int kTabRowWidth = 660, kTabRowHeight = 28;

void clickTab(uint32_t window, int index) { clickAt(window, 11 + 110 * index + 55, 22); }

void clickCheckBox(uint32_t window, Spot spot) { clickAt(window, spot.x, spot.y); }

// The Browser tab's buttons in two columns: the middle of each label, where
// its text is, at the test display's font.
constexpr Spot kDisconnectText{408, 116};
constexpr Spot kLoadSafariText{408, 178};
constexpr Spot kClearSafariText{591, 178};
constexpr int kButtonTextWidth = 140, kButtonTextHeight = 14;

// The Plugins list's second row holds a drop-down (the first feature's first
// setting) at its right; the strip at the list's left holds its rows' titles.
constexpr Spot kListDropDown{300, 129};
constexpr int kStripLeft = 35, kStripTop = 85, kStripWidth = 150, kStripHeight = 200;

// The pixels of `window` as grey levels, `width` by `height` from (`left`,
// `top`), as the screen shows them; empty when unreadable.
std::vector<uint8_t> greyOf(xcb_connection_t* c, uint32_t window, int left, int top, int width, int height) {
  std::vector<uint8_t> grey;
  xcb_get_image_reply_t* image =
      xcb_get_image_reply(c,
                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(left), int16_t(top),
                                        uint16_t(width), uint16_t(height), ~0u),
                          nullptr);
  if (!image) return grey;
  const uint8_t* data = xcb_get_image_data(image);
  if (xcb_get_image_data_length(image) >= width * height * 4)
    for (int i = 0; i < width * height; ++i)
      grey.push_back(uint8_t((data[i * 4] + data[i * 4 + 1] + data[i * 4 + 2]) / 3));
  std::free(image);
  return grey;
}

// Grey levels of the strip as the screen shows it; empty when unreadable.
std::vector<uint8_t> listStrip(uint32_t window) {
  auto connection = connect();
  if (!connection) return {};
  return greyOf(connection->raw(), window, kStripLeft, kStripTop, kStripWidth, kStripHeight);
}

// How far up the strip's rows moved from `before` to `after`; 0 when they
// did not (or not as a whole).
int scrolledBy(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  if (before.empty() || before.size() != after.size() || before == after) return 0;
  for (int d = 1; d < kStripHeight / 2; ++d)
    if (std::equal(after.begin(), after.end() - d * kStripWidth, before.begin() + d * kStripWidth)) return d;
  return 0;
}

// Mapped windows of the program other than the settings window: its panel.
bool panelUp(SwivaneProcess& swivane) {
  for (uint32_t id : swivane.mappedWindows())
    if (toolOutput({"xdotool", "getwindowname", std::to_string(id)}) != "Velkor Settings\n") return true;
  return false;
}

// Alt+Tab, then Alt let go: true when the panel stays.
bool panelStaysAfterRelease(SwivaneProcess& swivane) {
  if (!swivane.waitStarted()) return false;
  bool shown = false;
  for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
    holdAndPress("alt", "Tab");
    shown = swivane.sync() && panelUp(swivane);
    if (!shown) {
      pressKey("Escape");  // letting go of Alt must not switch windows
      releaseKey("alt");
    }
  }
  EXPECT_TRUE(shown) << "no panel after Alt+Tab";
  releaseKey("alt");
  const bool stayed = swivane.sync() && panelUp(swivane);
  if (stayed) {
    pressKey("Escape");
    EXPECT_TRUE(swivane.sync() && !panelUp(swivane)) << "Escape left the panel up";
  }
  return stayed;
}

// Starts the program with --settings (and its diagnostics); `window` becomes
// its settings window.
void startWithTheSettingsWindow(SwivaneProcess& swivane, uint32_t& window) {
  ASSERT_TRUE(swivane.start({"--settings", "--diagnostics"}));
  // The launch actions run before the first answer to the sync request; the
  // window manager maps the window in its own time.
  ASSERT_TRUE(swivane.waitStarted());
  ASSERT_TRUE(waitUntil([&] { return (window = settingsWindow()) != 0; }, 5000ms))
      << "no \"Velkor Settings\" window; standard error: " << swivane.errorsUntil("\n", 200ms);
}

TEST(SettingsWindowX11Test, SettingsOptionOpensTheWindowWhoseSwitchesWriteTheirSettings) {
  auto client = TestClient::start({"--window", "--title", "one"});
  ASSERT_TRUE(client);
  SwivaneProcess swivane(VELKOR_SWIVANE);
  uint32_t window = 0;
  ASSERT_NO_FATAL_FAILURE(startWithTheSettingsWindow(swivane, window));
  // The search checkboxes are enabled once the search plugin is loaded.
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  const fs::path preferences = swivane.home() / "config" / "Swivane" / "local.swivane.app.json";

  // Plugins tab: the wheel turned over a drop-down of the list, which the user
  // never clicked, scrolls the list and leaves the drop-down's setting alone.
  clickTab(window, 1);
  const Point origin = clientOrigin(window);
  runTool({"xdotool", "mousemove", std::to_string(int(origin.x + kListDropDown.x)),
           std::to_string(int(origin.y + kListDropDown.y))});
  std::vector<uint8_t> before;
  ASSERT_TRUE(waitUntil(
      [&] {
        auto now = listStrip(window);
        const bool steady = !now.empty() && now == before;
        before = std::move(now);
        return steady;
      },
      3000ms))
      << "the Plugins list never showed";
  runTool({"xdotool", "click", "5"});
  int scrolled = 0;
  EXPECT_TRUE(waitUntil([&] { return (scrolled = scrolledBy(before, listStrip(window))) > 0; }, 3000ms))
      << "the list did not scroll";

  // Browser tab: no Safari runs here, so its two buttons are off (their
  // labels grey, as the enabled "Disconnect…" above them is not) and a click
  // on them does nothing. The clicks come before the Profiles tab's below, so
  // once that one is written, a toast of theirs would have been said.
  clickTab(window, 3);
  auto darkest = [&](Spot at) {
    auto connection = connect();
    auto grey = connection
                    ? greyOf(connection->raw(), window, int(at.x), int(at.y), kButtonTextWidth, kButtonTextHeight)
                    : std::vector<uint8_t>{};
    return grey.empty() ? 255 : int(*std::min_element(grey.begin(), grey.end()));
  };
  EXPECT_TRUE(waitUntil([&] { return darkest(kDisconnectText) < 100; }, 3000ms))
      << "the Browser tab never showed: " << darkest(kDisconnectText);
  for (Spot safari : {kLoadSafariText, kClearSafariText}) {
    EXPECT_GT(darkest(safari), 120) << "a Safari button looks enabled";
    clickAt(window, safari.x + kButtonTextWidth / 2, safari.y + kButtonTextHeight / 2);
  }

  // Profiles tab, "Start searching when I type". Written after the wheel, so a
  // setting the wheel changed would be in the file by then too.
  clickTab(window, 2);
  // The window takes each tab's own width, so where the right column begins
  // varies with the font: clicks go along the row from the middle until one
  // lands on the box or its title (a click on the left column's text does
  // nothing).
  auto searching = [&] { return fileText(preferences).find("\"search.typeToSearch\": true") != std::string::npos; };
  const auto profiles = toolGeometryOf(window);
  ASSERT_TRUE(profiles);
  bool started = false;
  for (int x = profiles->width / 2 - 60; x < profiles->width - 20 && !started; x += 15) {
    clickAt(window, x, kStartSearching.y);
    started = waitUntil(searching, 300ms);
  }
  EXPECT_TRUE(started || waitUntil(searching, 3000ms)) << fileText(preferences);
  for (const char* changedByTheWheel : {"\"appearance.", "\"display."})
    EXPECT_EQ(fileText(preferences).find(changedByTheWheel), std::string::npos) << fileText(preferences);
  // What the program said by now (the Safari clicks came first).
  EXPECT_EQ(swivane.errorsUntil("Velkor toast: Safari", 200ms).find("Velkor toast: Safari"), std::string::npos)
      << swivane.errors();

  // General tab, "Launch Velkor at login": the autostart entry comes and goes.
  const fs::path entry = swivane.home() / "config" / "autostart" / "local.swivane.app.desktop";
  clickTab(window, 0);
  clickCheckBox(window, kLaunchAtLogin);
  ASSERT_TRUE(waitUntil([&] { return fs::exists(entry); }, 3000ms)) << "no autostart entry";
  EXPECT_NE(fileText(entry).find("Exec=" + fs::canonical(VELKOR_SWIVANE).string()), std::string::npos)
      << fileText(entry);
  clickCheckBox(window, kLaunchAtLogin);
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(entry); }, 3000ms)) << "the autostart entry stayed";
}

// The bounding box of the red text (the Plugins tab's error line) in the
// window's client area; none when there is none.
std::optional<PixelBox> redTextOf(uint32_t window, int width, int height) {
  auto connection = connect();
  if (!connection) return std::nullopt;
  xcb_connection_t* c = connection->raw();
  xcb_get_image_reply_t* image = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, uint16_t(width), uint16_t(height), ~0u), nullptr);
  if (!image) return std::nullopt;
  const uint8_t* data = xcb_get_image_data(image);
  std::optional<PixelBox> box;
  if (xcb_get_image_data_length(image) >= width * height * 4)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = data + (y * width + x) * 4;  // blue, green, red
        if (p[2] < 170 || p[1] > 110 || p[0] > 110) continue;
        if (!box) box = PixelBox{x, y, x, y};
        ++box->pixels;
        box->left = std::min(box->left, x);
        box->right = std::max(box->right, x);
        box->top = std::min(box->top, y);
        box->bottom = std::max(box->bottom, y);
      }
  std::free(image);
  return box;
}

// The last Plugins-tab status line the program drew.
std::string lastPaneLine(const std::string& errors) {
  const std::string mark = "Velkor plugins pane: ";
  const size_t at = errors.rfind(mark);
  if (at == std::string::npos) return {};
  return errors.substr(at + mark.size(), errors.find('\n', at) - at - mark.size());
}

// The Plugins-tab status line as drawn after the program last said `said`,
// reading its standard error on until such a line is there whole (the pane
// is drawn again right after each pass is applied); empty when none came
// within `limit`.
std::string paneLineAfter(SwivaneProcess& swivane, const std::string& said, std::chrono::milliseconds limit) {
  const std::string mark = "Velkor plugins pane: ";
  const size_t at = swivane.errors().rfind(said);
  if (at == std::string::npos) return {};
  const size_t drawn = occurrences(swivane.errors().substr(0, at), mark) + 1;
  swivane.errorsUntilCount(mark, drawn, limit);
  const size_t line = swivane.errors().rfind(mark);
  if (line == std::string::npos || line < at) return {};
  swivane.errorsUntilCount("\n", occurrences(swivane.errors().substr(0, line), "\n") + 1, limit);
  return lastPaneLine(swivane.errors());
}

// The size the program fixed its window at, as its size hints tell the
// window manager; none when it has not.
std::optional<ToolGeometry> fixedSizeOf(uint32_t window) {
  auto connection = connect();
  if (!connection) return std::nullopt;
  xcb_connection_t* c = connection->raw();
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18), nullptr);
  if (!reply) return std::nullopt;
  std::optional<ToolGeometry> size;
  constexpr uint32_t minimumSize = 1u << 4, maximumSize = 1u << 5;
  const auto* hints = static_cast<const uint32_t*>(xcb_get_property_value(reply));
  if (reply->format == 32 && xcb_get_property_value_length(reply) >= 9 * 4 &&
      (hints[0] & (minimumSize | maximumSize)) == (minimumSize | maximumSize) && hints[5] == hints[7] &&
      hints[6] == hints[8])
    size = ToolGeometry{0, 0, int(hints[5]), int(hints[6])};
  std::free(reply);
  return size;
}

// A user who keeps the plugin folder elsewhere and links it, with many
// plugins and some broken ones: the plugins load through the link, the
// window takes the Plugins tab's size within the screen and shows the whole
// error line; a linked folder others can change is said once.
TEST(SettingsWindowX11Test, ManyOrBrokenPluginsInALinkedFolderAreShownWhole) {
  SwivaneProcess swivane(VELKOR_SWIVANE);
  const fs::path data = swivane.home() / "data" / "Swivane";
  const fs::path kept = swivane.home() / "dotfiles" / "Plugins";
  fs::create_directories(kept);
  fs::create_directories(data);
  fs::permissions(data, fs::perms::owner_all);
  fs::permissions(kept, fs::perms::owner_all);
  for (const auto& entry : fs::directory_iterator(VELKOR_BUNDLED_PLUGINS))
    if (entry.path().extension() == ".js") fs::copy_file(entry.path(), kept / entry.path().filename());
  for (int i = 0; i < 12; ++i)
    std::ofstream(kept / ("action-" + std::to_string(10 + i) + ".js"))
        << "var shortcut = '" << char('a' + i) << "';\nfunction run() {}\n";
  std::ofstream(kept / "syntax-error-in-a-plugin-with-a-long-name.js") << "function (\n";
  std::ofstream(kept / "throws-at-the-top-of-a-plugin-with-a-long-name.js") << "null.x;\n";
  std::ofstream(kept / "bigfile.js") << "//" << std::string(600 * 1024, 'x') << "\n";
  for (const auto& entry : fs::directory_iterator(kept))
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directory_symlink(kept, data / "Plugins");

  uint32_t window = 0;
  ASSERT_NO_FATAL_FAILURE(startWithTheSettingsWindow(swivane, window));
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  std::string errors = swivane.errorsUntil(" features loaded", 20s);
  EXPECT_NE(errors.find("Velkor plugins: 16 features loaded"), std::string::npos) << "not loaded through the link";
  // The pane drawn again once the pass was applied, with its errors.
  const std::string broken = "bigfile.js: Plugin request is invalid or too large;";
  std::string status = paneLineAfter(swivane, "Velkor plugins: ", 10s);
  EXPECT_EQ(status.find("Couldn"), std::string::npos) << status;
  EXPECT_NE(status.find(broken), std::string::npos) << status;

  // The Plugins tab: the window takes the size of what it holds, within the screen.
  const auto general = toolGeometryOf(window);
  ASSERT_TRUE(general);
  clickTab(window, 1);
  std::optional<ToolGeometry> plugins;
  EXPECT_TRUE(waitUntil(
      [&] {
        plugins = toolGeometryOf(window);
        return plugins && (plugins->width != general->width || plugins->height != general->height);
      },
      3000ms))
      << "the window kept the General tab's size " << general->width << "x" << general->height;
  ASSERT_TRUE(plugins);
  EXPECT_LE(plugins->x + plugins->width, 1280);
  EXPECT_LE(plugins->y + plugins->height, 800);
  // The error line in red, whole: inside the page's margins on the right and
  // with room below it (it wraps within the window, nothing cut off).
  std::optional<PixelBox> red;
  EXPECT_TRUE(waitUntil([&] { return (red = redTextOf(window, plugins->width, plugins->height)).has_value(); }, 3000ms))
      << "no error line shown";
  if (red) {
    EXPECT_LE(red->right, plugins->width - 20) << "the error line runs past the window's right edge";
    EXPECT_LE(red->bottom, plugins->height - 60) << "the error line reaches the window's bottom";
  }

  // The list scrolled down a notch, the pointer gone from it again.
  const Point origin = clientOrigin(window);
  auto steadyStrip = [&](std::vector<uint8_t>& strip) {
    std::vector<uint8_t> before;
    return waitUntil(
        [&] {
          strip = listStrip(window);
          const bool steady = !strip.empty() && strip == before;
          before = strip;
          return steady;
        },
        3000ms);
  };
  std::vector<uint8_t> atTop, scrolledDown;
  ASSERT_TRUE(steadyStrip(atTop)) << "the Plugins list never showed";
  runTool({"xdotool", "mousemove", std::to_string(int(origin.x + kStripLeft + 40)),
           std::to_string(int(origin.y + kStripTop + 100)), "click", "5", "mousemove", "0", "0"});
  EXPECT_TRUE(waitUntil([&] { return scrolledBy(atTop, listStrip(window)) > 0; }, 3000ms)) << "the list did not scroll";
  EXPECT_TRUE(steadyStrip(scrolledDown));

  // A plugin breaks while the tab shows: the pane is made again with the
  // longer line, and the window keeps room for all of it and the list its place.
  std::ofstream(kept / "a-plugin-that-broke-while-its-settings-were-open.js") << "function (\n";
  fs::permissions(kept / "a-plugin-that-broke-while-its-settings-were-open.js",
                  fs::perms::owner_read | fs::perms::owner_write);
  swivane.errorsUntil("Velkor plugins pane: Plugin error: a-plugin-that-broke", 20s);
  status = paneLineAfter(swivane, "Velkor plugins pane: Plugin error: a-plugin-that-broke", 5s);
  EXPECT_NE(status.find(broken), std::string::npos) << status;
  // Once the longer line is drawn, the program has given the window its size.
  std::optional<PixelBox> longer;
  EXPECT_TRUE(waitUntil(
      [&] {
        longer = redTextOf(window, plugins->width, plugins->height);
        return longer && red && (longer->pixels != red->pixels || longer->bottom != red->bottom);
      },
      5000ms))
      << "the longer error line was not drawn";
  const auto fixed = fixedSizeOf(window);
  ASSERT_TRUE(fixed);
  std::optional<ToolGeometry> rebuilt;
  EXPECT_TRUE(waitUntil(
      [&] {
        rebuilt = toolGeometryOf(window);
        return rebuilt && rebuilt->width == fixed->width && rebuilt->height == fixed->height;
      },
      3000ms));
  EXPECT_GE(fixed->height, plugins->height)
      << "shrank to " << fixed->width << "x" << fixed->height << " from " << plugins->width << "x" << plugins->height;
  if (rebuilt) {
    red = redTextOf(window, rebuilt->width, rebuilt->height);
    ASSERT_TRUE(red) << "no error line shown";
    EXPECT_LE(red->right, rebuilt->width - 20) << "the error line runs past the window's right edge";
    EXPECT_LE(red->bottom, rebuilt->height - 60) << "the error line reaches the window's bottom";
  }
  std::vector<uint8_t> afterwards;
  EXPECT_TRUE(steadyStrip(afterwards));
  EXPECT_EQ(afterwards, scrolledDown) << (afterwards == atTop ? "the list went back to its top" : "the list moved");

  // The folder linked to becomes writable by others: its fault is said once,
  // not once for each of its files.
  fs::permissions(kept, fs::perms::all);
  errors = swivane.errorsUntil("Velkor plugins pane: Plugin error: plugin folder is a link", 10s);
  status = lastPaneLine(errors);
  EXPECT_EQ(
      occurrences(status, "plugin folder is a link to a folder other users can change; to fix it, run: chmod go-w"), 1u)
      << status;
  fs::permissions(kept, fs::perms::owner_all);
}

TEST(SettingsWindowX11Test, TheStatusMenusSettingsItemOpensTheWindow) {
  TestTray tray;
  auto client = TestClient::start({"--window", "--title", "one"});
  ASSERT_TRUE(client);
  SwivaneProcess swivane(VELKOR_SWIVANE);
  ASSERT_TRUE(swivane.start({}));
  ASSERT_TRUE(swivane.waitStarted());
  ASSERT_TRUE(waitUntil([&] { return tray.docked(); }, 10s)) << "the status item never docked";
  EXPECT_EQ(settingsWindow(), 0u) << "the window opened unasked";
  // "Settings…" is the menu's first item. The menu is a window of the
  // program too: the keys go once it is up.
  const auto centre = tray.iconCentre();
  const auto x = centre.first, y = centre.second;
  auto chooseSettings = [&] {
    const bool menu = swivane.showsNewWindowAfter([&] {
      runTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    });
    if (!menu) return false;
    pressKey("Down");
    pressKey("Return");
    return true;
  };
  uint32_t window = 0;
  for (int attempt = 0; attempt < 4 && window == 0; ++attempt) {
    if (!chooseSettings()) continue;
    waitUntil([&] { return (window = settingsWindow()) != 0; }, 5000ms);
  }
  ASSERT_NE(window, 0u) << "no \"Velkor Settings\" window; standard error: " << swivane.errorsUntil("\n", 200ms);
  // Asked again while open, the same window comes forward.
  bool chosen = false;
  for (int attempt = 0; attempt < 4 && !chosen; ++attempt) chosen = chooseSettings();
  EXPECT_TRUE(chosen) << "no menu the second time";
  swivane.sync();
  EXPECT_EQ(settingsWindow(), window);
}

// What the destroyed-window test reads of the display, over one connection
// of its own: it polls often, and a tool started per look would cost more
// than the program.
class Display {
 public:
  Display() : x_(connect()) {}
  explicit operator bool() const { return x_ != nullptr; }

  std::vector<uint8_t> grey(uint32_t window, int left, int top, int width, int height) {
    return greyOf(x_->raw(), window, left, top, width, height);
  }

  // Whether the X window exists, and whether it is on the screen.
  bool exists(uint32_t window) {
    auto* reply = xcb_get_window_attributes_reply(x_->raw(), xcb_get_window_attributes(x_->raw(), window), nullptr);
    std::free(reply);
    return reply != nullptr;
  }
  bool viewable(uint32_t window) {
    auto* reply = xcb_get_window_attributes_reply(x_->raw(), xcb_get_window_attributes(x_->raw(), window), nullptr);
    const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return shown;
  }

  std::pair<int, int> size(uint32_t window) {
    auto* reply = xcb_get_geometry_reply(x_->raw(), xcb_get_geometry(x_->raw(), window), nullptr);
    std::pair<int, int> size{reply ? reply->width : 0, reply ? reply->height : 0};
    std::free(reply);
    return size;
  }

  std::string name(uint32_t window) {
    auto* reply = xcb_get_property_reply(
        x_->raw(),
        xcb_get_property(x_->raw(), 0, window, x_->atom(XAtom::_NET_WM_NAME), XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr);
    std::string name;
    if (reply)
      name.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return name;
  }

  // The managed window on the screen called `title` (the settings window, an
  // alert); 0 when none.
  uint32_t managedNamed(const std::string& title) {
    for (uint32_t id : managedWindows())
      if (name(id) == title && viewable(id)) return id;
    return 0;
  }

  // The program's windows past the window manager on the screen: the one
  // called `title`, else the first of `height` (a toast is 56 high), else of
  // neither (its switcher panel); 0 when none.
  uint32_t overrideNamed(SwivaneProcess& swivane, const std::string& title) {
    for (uint32_t id : mappedOverrideRedirectWindowsOf(swivane.pid()))
      if (name(id) == title) return id;
    return 0;
  }
  uint32_t overrideOfHeight(SwivaneProcess& swivane, int height, bool wanted = true) {
    for (uint32_t id : mappedOverrideRedirectWindowsOf(swivane.pid()))
      if ((size(id).second == height) == wanted && name(id) != "Sidebar") return id;
    return 0;
  }

 private:
  std::shared_ptr<XConnection> x_;
};

// Drawn content, not an empty window: several grey levels, none of them
// nearly everywhere.
bool drawn(const std::vector<uint8_t>& grey) {
  if (grey.empty()) return false;
  std::map<uint8_t, size_t> levels;
  for (uint8_t g : grey) ++levels[g];
  size_t most = 0;
  for (const auto& [level, count] : levels) most = std::max(most, count);
  return levels.size() >= 3 && most < grey.size() * 98 / 100;
}

// A later start with `request` beside `running`: its exit status and what it said.
struct Handed {
  std::optional<ExitStatus> status;
  std::string errors;
};
Handed handTo(SwivaneProcess& running, const std::string& request) {
  SwivaneProcess second(VELKOR_SWIVANE);
  if (!second.start({request}, {"XDG_RUNTIME_DIR=" + running.runtimeDirectory()})) return {};
  CommunicateOptions options;
  options.timeout = 15s;
  auto ended = second.child().communicate({}, options);
  if (!ended) return {std::nullopt, "no end"};
  return {ended->status, ended->standardError};
}

// A second start hands "--settings" to the running instance, which shows its
// window; so it does after another program destroyed that window on the
// display (an X DestroyWindow, which no close does), on the tab it was on, and
// likewise its other windows come back after they were destroyed.
TEST(SettingsWindowX11Test, ASecondStartOpensTheRunningOnesWindowAlsoAfterAnotherProgramDestroyedIt) {
  auto client = TestClient::start({"--window", "--title", "one"});
  ASSERT_TRUE(client);
  Display display;
  ASSERT_TRUE(display);
  auto settingsShown = [&] { return display.managedNamed("Velkor Settings"); };
  auto profileList = [&] { return display.managedNamed("Switcher Profiles"); };
  SwivaneProcess first(VELKOR_SWIVANE);
  // The sidebar on the right, clear of the settings' controls clicked here.
  first.writeSettings(R"({"sidebarMode": "always", "sidebarEdge": "right"})");
  ASSERT_TRUE(first.start({"--diagnostics"}));
  ASSERT_TRUE(first.waitStarted());
  EXPECT_EQ(settingsWindow(), 0u);

  Handed handed = handTo(first, "--settings");
  ASSERT_TRUE(handed.status) << handed.errors;
  EXPECT_EQ(*handed.status, ExitStatus::exited(0)) << handed.errors;
  uint32_t window = 0;
  ASSERT_TRUE(waitUntil([&] { return (window = settingsShown()) != 0; }, 5000ms))
      << "the running instance showed no settings window";
  bool ours = false;
  for (uint32_t id : first.mappedWindows()) ours = ours || id == window;
  EXPECT_TRUE(ours) << "the window is not the running instance's";
  // On the Profiles tab when it is destroyed, once the plugins are in (they
  // change what the tab shows, and profiles can be managed from then on).
  ASSERT_TRUE(first.waitForPlugins()) << first.errors();
  clickTab(window, 2);

  struct Kind {
    const char* name;
    // Shows the window (again); its answer when asked from the command line.
    std::function<std::optional<Handed>()> show;
    std::function<uint32_t()> find;
    // What ends what it was shown for, once it was destroyed; and what puts
    // it away once it is back.
    std::function<void()> afterLoss, putAway;
    // Whether it is the settings window, whose tab row must look as before (its
    // page may be laid out anew, as wide as its contents ask now).
    bool tabbed;
    // What is opened first, and another window that stays as it was meanwhile
    // (none: nothing).
    std::function<std::optional<Handed>()> opened = {};
    std::function<uint32_t()> kept = {};
  };
  // The Profiles tab's "Manage Profiles…" heads the left column, under a
  // text whose lines vary with the font: a click beside it does nothing.
  auto manageProfiles = [&] {
    const uint32_t settings = settingsShown();
    for (int y = 152; y <= 202 && settings; y += 10) {
      clickAt(settings, 60, y);
      if (waitUntil([&] { return profileList() != 0; }, 400ms)) break;
    }
    return std::optional<Handed>();
  };
  auto none = [] {};
  auto closeProfileList = [&] {
    runTool({"wmctrl", "-c", "Switcher Profiles"});
    waitUntil([&] { return profileList() == 0; }, 3000ms);
  };
  const fs::path preferences = first.home() / "config" / "Swivane" / "local.swivane.app.json";
  int brokenEdits = 0;
  const Kind kinds[] = {
      {"settings window", [&] { return std::optional<Handed>(handTo(first, "--settings")); }, settingsShown, none, none,
       true},
      {"profile list, an alert of the settings window", manageProfiles, profileList, none, closeProfileList, false},
      // Destroyed under its dialog, which keeps what the user entered in it.
      {"settings window under its profile list", [&] { return std::optional<Handed>(handTo(first, "--settings")); },
       settingsShown, none, closeProfileList, true, manageProfiles, profileList},
      {"switcher panel", [&] { return std::optional<Handed>(handTo(first, "--show-switcher")); },
       [&] { return display.overrideOfHeight(first, 56, false); }, [] { pressKey("Escape"); },
       [] { pressKey("Escape"); }, false},
      {"sidebar", [] { return std::optional<Handed>(); }, [&] { return display.overrideNamed(first, "Sidebar"); }, none,
       none, false},
      // Each a broken edit of the settings file, told in a toast.
      {"status toast",
       [&] {
         static const char* const edits[] = {R"({"showAppLabels": tru)", R"({"showAppLabels": fals)"};
         replacePreferencesFile(preferences, edits[brokenEdits++ % 2]);
         return std::optional<Handed>();
       },
       [&] { return display.overrideOfHeight(first, 56); }, none, none, false},
  };

  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    if (kind.opened) kind.opened();
    const uint32_t keptBefore = kind.kept ? kind.kept() : 0;
    if (kind.kept) EXPECT_NE(keptBefore, 0u) << "not opened first";
    if (kind.find() == 0)
      if (auto shown = kind.show()) EXPECT_EQ(shown->status, ExitStatus::exited(0)) << shown->errors;
    uint32_t before = 0;
    const bool shown = waitUntil([&] { return (before = kind.find()) != 0; }, 5000ms);
    EXPECT_TRUE(shown) << "not shown";
    if (!shown) continue;
    const auto [fullWidth, fullHeight] = display.size(before);
    const int width = std::min(fullWidth, 400), height = std::min(fullHeight, 200);
    std::vector<uint8_t> picture, tabRow;
    ASSERT_TRUE(waitUntil(
        [&] {
          auto now = display.grey(before, 0, 0, width, height);
          const bool steady = drawn(now) && now == picture;
          picture = std::move(now);
          return steady;
        },
        3000ms))
        << "never drawn";
    if (kind.tabbed) tabRow = display.grey(before, kTabRow.x, kTabRow.y, kTabRowWidth, kTabRowHeight);

    runTool({"xdotool", "windowclose", std::to_string(before)});
    ASSERT_TRUE(waitUntil([&] { return !display.exists(before); }, 3000ms));
    first.sync();
    kind.afterLoss();

    auto asked = kind.show();
    if (asked) {
      ASSERT_TRUE(asked->status) << asked->errors;
      EXPECT_EQ(*asked->status, ExitStatus::exited(0)) << asked->errors;
    }
    uint32_t after = 0;
    const bool back = waitUntil([&] { return (after = kind.find()) != 0 && after != before; }, 5000ms);
    EXPECT_TRUE(back) << "not shown again";
    if (!back) {
      kind.putAway();
      continue;
    }
    std::vector<uint8_t> again;
    EXPECT_TRUE(waitUntil(
        [&] {
          again = display.grey(after, 0, 0, width, height);
          return drawn(again) &&
                 (!kind.tabbed || display.grey(after, kTabRow.x, kTabRow.y, kTabRowWidth, kTabRowHeight) == tabRow);
        },
        3000ms))
        << "shown blank or on another tab";
    if (kind.kept) EXPECT_EQ(kind.kept(), keptBefore) << "the window shown over it went";
    kind.putAway();
  }
}

TEST(SettingsWindowX11Test, AnEditOfTheSidebarModeByAnotherProgramShowsAndHidesTheSidebar) {
  auto client = TestClient::start({"--window", "--title", "one"});
  ASSERT_TRUE(client);
  SwivaneProcess swivane(VELKOR_SWIVANE);
  swivane.writeSettings(R"({"sidebarMode": "disabled"})");
  ASSERT_TRUE(swivane.start({"--diagnostics"}));
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  ASSERT_TRUE(swivane.sync());
  EXPECT_FALSE(swivane.panelShown());

  const fs::path preferences = swivane.home() / "config" / "Swivane" / "local.swivane.app.json";
  replacePreferencesFile(preferences, "{\n  \"sidebarMode\": \"always\"\n}\n");
  EXPECT_TRUE(waitUntil([&] { return swivane.panelShown(); }, 5000ms)) << "the sidebar did not show";
  replacePreferencesFile(preferences, "{\n  \"sidebarMode\": \"disabled\"\n}\n");
  EXPECT_TRUE(waitUntil([&] { return !swivane.panelShown(); }, 5000ms)) << "the sidebar stayed";
}

uint32_t dialogNamed(const std::string& title) {
  std::istringstream ids(toolOutput({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}));
  std::string line;
  return std::getline(ids, line) && !line.empty() ? static_cast<uint32_t>(std::stoul(line)) : 0;
}

// A switcher profile as the settings file holds it.
std::string profileText(const std::string& id, const std::string& modifier, const std::string& layout = "default") {
  return R"({"id": ")" + id + R"(", "modifiers": [")" + modifier + R"("], "key": "tab", "layout": ")" + layout +
         R"("})";
}

// The ids of the profiles the settings file holds, in order ("switcherProfiles"
// is the last key of the files here, and the only one with ids).
std::vector<std::string> storedProfileIds(const fs::path& preferences) {
  std::vector<std::string> ids;
  const std::string text = fileText(preferences);
  const size_t list = text.find("\"switcherProfiles\"");
  if (list == std::string::npos) return ids;
  for (size_t at = text.find("\"id\": \"", list); at != std::string::npos; at = text.find("\"id\": \"", at + 1)) {
    const size_t start = at + 7;
    ids.push_back(text.substr(start, text.find('"', start) - start));
  }
  return ids;
}

TEST(SettingsWindowX11Test, AnEditOfThePreferencesFileByAnotherProgramIsApplied) {
  auto client = TestClient::start({"--window", "--title", "one"});
  ASSERT_TRUE(client);
  SwivaneProcess swivane(VELKOR_SWIVANE);
  uint32_t window = 0;
  ASSERT_NO_FATAL_FAILURE(startWithTheSettingsWindow(swivane, window));
  EXPECT_FALSE(panelStaysAfterRelease(swivane)) << "the switcher closes on release by default";

  // Another program replaces the file, as editors do: a new file renamed over it.
  const fs::path preferences = swivane.home() / "config" / "Swivane" / "local.swivane.app.json";
  const fs::path temporary = preferences.string() + ".edit";
  {
    std::ofstream out(temporary);
    out << "{\n  \"persistentSwitcher\": true\n}\n";
  }
  fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write);
  fs::rename(temporary, preferences);
  EXPECT_TRUE(waitUntil([&] { return panelStaysAfterRelease(swivane); }, 5000ms))
      << "the edited setting was not applied";

  // The program's own next write keeps the edit it read.
  window = settingsWindow();
  ASSERT_NE(window, 0u);
  clickTab(window, 0);
  clickCheckBox(window, kShowAppNames);
  EXPECT_TRUE(
      waitUntil([&] { return fileText(preferences).find("\"showAppLabels\": true") != std::string::npos; }, 3000ms));
  EXPECT_NE(fileText(preferences).find("\"persistentSwitcher\": true"), std::string::npos) << fileText(preferences);

  // The Profiles tab's "Manage Profiles…": the profile list, left open while
  // the file is edited by hand, lists the profiles the edit made.
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  clickTab(window, 2);
  bool listed = false;
  // The button heads the left column, under a text whose lines vary with
  // the font: a click beside it does nothing.
  for (int y = 152; y <= 202 && !listed; y += 10) {
    clickAt(window, 60, y);
    listed = waitUntil([&] { return dialogNamed("Switcher Profiles") != 0; }, 400ms);
  }
  ASSERT_TRUE(listed || waitUntil([&] { return dialogNamed("Switcher Profiles") != 0; }, 3000ms)) << "no profile list";
  const std::string kept = "\"persistentSwitcher\": true, \"showAppLabels\": true, ";
  replacePreferencesFile(preferences, "{" + kept + "\"switcherProfiles\": [" + profileText("handmade", "command") +
                                          ", " + profileText("second", "control") + "]}\n");
  const std::string following = "Velkor alert \"Switcher Profiles\": pop-up \"handmade\" of \"handmade\", \"second\";";
  EXPECT_NE(swivane.errorsUntil(following, 5000ms).find(following), std::string::npos)
      << "the open list kept the old profiles: " << swivane.errors();

  // Its "Edit…" (the default button) on "handmade"; the user renames it in the
  // profile editor (typing at the end of its first field, which has the focus) while
  // the file gets another hand edit that changes "handmade" and adds "third".
  runTool({"xdotool", "key", "Return"});
  ASSERT_TRUE(waitUntil([&] { return dialogNamed("Edit Profile") != 0; }, 5000ms)) << "no profile editor";
  swivane.errorsUntil("Velkor alert \"Edit Profile\":", 3000ms);
  runTool({"xdotool", "type", "2"});
  const std::string handEdit = "{" + kept + "\"switcherProfiles\": [" + profileText("handmade", "command", "windows") +
                               ", " + profileText("second", "control") + ", " + profileText("third", "shift") + "]}\n";
  replacePreferencesFile(preferences, handEdit);
  // The open editor heard of it: the diagnostics say so (the list did once).
  const std::string changed = "; changed;";
  EXPECT_NE(swivane.errorsUntilCount(changed, 2, 5000ms).rfind("Velkor alert \"Edit Profile\":"), std::string::npos);
  // "Save": the user is told first, and nothing is written over the edit.
  runTool({"xdotool", "key", "Return"});
  EXPECT_TRUE(waitUntil([&] { return dialogNamed("Couldn’t save profile") != 0; }, 5000ms))
      << "saved over the hand edit without a word: " << fileText(preferences);
  EXPECT_EQ(fileText(preferences), handEdit);
  // "OK", and the editor is back with the new name in it; "Save" again
  // replaces "handmade" with the user's entries and keeps the rest of the edit.
  runTool({"xdotool", "key", "Return"});
  ASSERT_TRUE(waitUntil([&] { return dialogNamed("Edit Profile") != 0; }, 5000ms)) << "the editor did not come back";
  runTool({"xdotool", "key", "Return"});
  const std::vector<std::string> saved{"handmade2", "second", "third"};
  EXPECT_TRUE(waitUntil([&] { return storedProfileIds(preferences) == saved; }, 5000ms)) << fileText(preferences);
  EXPECT_NE(fileText(preferences).find("\"showAppLabels\": true"), std::string::npos) << fileText(preferences);
  // The list comes back afresh after the save; closed, it ends the dialog.
  ASSERT_TRUE(waitUntil([&] { return dialogNamed("Switcher Profiles") != 0; }, 5000ms)) << "no profile list after";
  runTool({"wmctrl", "-c", "Switcher Profiles"});
  EXPECT_TRUE(waitUntil([&] { return dialogNamed("Switcher Profiles") == 0; }, 3000ms)) << "the profile list stayed";
}

}  // namespace
}  // namespace velkor
