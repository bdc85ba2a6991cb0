// The real program on monitor arrangements users have (set with `xrandr
// --setmonitor`): the primary monitor to the right of the other, below it, on
// top of a stacked pair, monitors of different sizes with an offset, and an
// 800 x 600 monitor beside a tall one. One program start per arrangement
// checks where everything lands, each wholly on the monitor it belongs to: the
// settings window (fitted to the monitor, its right edge drawn there) with its
// profile editor (fitted the same way, the arrows of its pull-downs clear of
// their text), the switcher panel on the pointer's
// monitor (in the stacked pair, the pointer on the lower monitor's first row),
// the window-group dialog there too, a window the switcher brings forward
// moved there, a window the full-screen letter makes cover that monitor
// exactly (and gives back its place), the browser-tab picker on the display the settings name by its
// number, which windows the "currentDisplay" filter keeps, and the toast about
// a hand edit with a typo (there, its text whole), and on three of them
// (one a little too narrow for five grid columns), with more windows than
// fit, a scrolling grid and list whose last column's cells are drawn whole,
// no scroll bar over them, and which in a session that stays open are
// scrolled with their bar and stay scrolled. Then the sidebar, shown on
// every monitor, switched to edge hover with the pointer at an edge: only that
// monitor's panel stays. Last, on one arrangement, a session that stays open
// while the monitors and the work area (a dock's reserved edge) change under
// it, with one panel and then mirrored on every monitor (also on three
// monitors without outputs, of which the one set up in between goes: the
// panels of the monitors that stay are the same windows throughout).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QImage>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/BrowserAdapterSetup.h"
#include "bridge/BrowserBridgeAuthentication.h"
#include "foundation/ChildProcess.h"
#include "platform/x11/X11Screens.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;
namespace fs = std::filesystem;

struct Monitor {
  std::string name;
  Rect root;  // in root coordinates
  bool primary = false;
};

struct Arrangement {
  const char* name;
  std::vector<Monitor> monitors;  // the first one takes the output
  std::string target;             // where the pointer is
  std::string other;
  Point pointer;                 // root position, on `target`
  bool scrollingPanels = false;  // also a scrolling grid and list there
  bool monitorChanges = false;   // also the monitors changed under a session that stays open
};

std::ostream& operator<<(std::ostream& out, const Arrangement& a) { return out << a.name; }

const Monitor& monitorNamed(const Arrangement& a, const std::string& name) {
  for (const auto& m : a.monitors)
    if (m.name == name) return m;
  return a.monitors.front();
}

// The geometry `xrandr --setmonitor` takes, sizes in millimetres at about 96
// dots an inch.
std::string monitorGeometry(const Rect& r) {
  return std::to_string(int(r.width())) + "/" + std::to_string(int(r.width() / 4)) + "x" +
         std::to_string(int(r.height())) + "/" + std::to_string(int(r.height() / 4)) + "+" +
         std::to_string(int(r.minX())) + "+" + std::to_string(int(r.minY()));
}

std::string text(const Rect& r) {
  std::ostringstream out;
  out << r.width() << "x" << r.height() << "+" << r.minX() << "+" << r.minY();
  return out.str();
}

// Along each axis the window lies within the monitor; one longer than the
// monitor starts at its left edge and ends at its bottom edge (where the
// placement keeps a window too large for the visible frame). `slack` allows
// for the manager's frame around a managed window's client area.
bool placedOn(const Rect& window, const Rect& monitor, double slack = 0) {
  const bool x = window.width() <= monitor.width()
                     ? window.minX() >= monitor.minX() - slack && window.maxX() <= monitor.maxX() + slack
                     : window.minX() >= monitor.minX() - slack && window.minX() <= monitor.minX() + slack;
  const bool y = window.height() <= monitor.height()
                     ? window.minY() >= monitor.minY() - slack && window.maxY() <= monitor.maxY() + slack
                     : window.maxY() <= monitor.maxY() + slack && window.maxY() >= monitor.maxY() - slack;
  return x && y;
}

// The window manager's frame: a title bar and borders.
constexpr double kFrame = 24;

bool meets(const Rect& window, const Rect& monitor) { return !window.intersection(monitor).isEmpty(); }

bool wholly(const Rect& window, const Rect& monitor) {
  return window.minX() >= monitor.minX() && window.maxX() <= monitor.maxX() && window.minY() >= monitor.minY() &&
         window.maxY() <= monitor.maxY();
}

// The whole root as the screen shows it, read from the server in one request
// (a grab of the primary screen would show only its monitor).
QImage rootGrab() {
  static const std::shared_ptr<XConnection> connection = connect();
  if (!connection) return {};
  xcb_connection_t* c = connection->raw();
  const xcb_screen_t* screen = connection->screen();
  const int width = screen->width_in_pixels, height = screen->height_in_pixels;
  xcb_get_image_reply_t* reply = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, connection->root(), 0, 0, uint16_t(width), uint16_t(height), ~0u),
      nullptr);
  if (!reply) return {};
  QImage image;
  if (xcb_get_image_data_length(reply) >= width * height * 4)
    image = QImage(xcb_get_image_data(reply), width, height, width * 4, QImage::Format_RGB32).copy();
  std::free(reply);
  return image;
}

// The share of the settings window's rightmost column of pixels (three in
// from its edge, in its margin) that shows the window's own background, as
// its top left corner shows it.
double rightEdgeDrawn(const Rect& client) {
  const QImage image = rootGrab();
  const int left = int(client.minX()) + 3, right = int(client.maxX()) - 3, top = int(client.minY()) + 3,
            bottom = int(client.maxY()) - 3;
  if (image.isNull() || !image.valid(left, top) || !image.valid(right, bottom) || bottom <= top) return 0;
  const QRgb background = image.pixel(left, top);
  int same = 0;
  for (int y = top; y <= bottom; ++y) same += image.pixel(right, y) == background;
  return double(same) / (bottom - top + 1);
}

// A pull-down button of an alert as the program's diagnostics tell it: its
// rectangle in the alert's client area and its text's measured width.
struct PullDown {
  std::string title;
  Rect rect;
  int textWidth = 0;
};

// The pull-downs of the last layout of alert `message` told on standard error.
std::vector<PullDown> pullDownsOf(const std::string& errors, const std::string& message) {
  const std::string prefix = "Velkor alert \"" + message + "\":";
  const size_t at = errors.rfind(prefix);
  if (at == std::string::npos) return {};
  std::istringstream line(errors.substr(at + prefix.size(), errors.find('\n', at) - at - prefix.size()));
  std::vector<PullDown> out;
  for (std::string entry; std::getline(line, entry, ';');) {
    if (entry.rfind(" pull-down ", 0) != 0) continue;
    const size_t open = entry.find('"'), close = entry.rfind('"');
    if (open == std::string::npos || close <= open) continue;
    PullDown p;
    p.title = entry.substr(open + 1, close - open - 1);
    int w = 0, h = 0, x = 0, y = 0;
    if (std::sscanf(entry.c_str() + close + 1, " %dx%d+%d+%d text %d", &w, &h, &x, &y, &p.textWidth) != 5) continue;
    p.rect = Rect{{double(x), double(y)}, {double(w), double(h)}};
    out.push_back(p);
  }
  return out;
}

// The columns of a button's inside (four rows in from its top and bottom,
// three columns in from its sides) as '#' where some pixel differs from its
// row's commonest colour by more than 40 in grey (text or arrow), else '.'.
std::string inkColumns(const QImage& image, const Rect& button) {
  const int left = int(button.minX()) + 3, right = int(button.maxX()) - 4, top = int(button.minY()) + 4,
            bottom = int(button.maxY()) - 5;
  if (!image.valid(left, top) || !image.valid(right, bottom)) return {};
  std::string ink(size_t(right - left + 1), '.');
  for (int y = top; y <= bottom; ++y) {
    std::map<int, int> counts;
    for (int x = left; x <= right; ++x) ++counts[qGray(image.pixel(x, y))];
    const int background =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    for (int x = left; x <= right; ++x)
      if (std::abs(qGray(image.pixel(x, y)) - background) > 40) ink[size_t(x - left)] = '#';
  }
  return ink;
}

// The arrow (the last run of inked columns) stands clear of the text: it
// starts three columns or more past the text's measured right edge (its
// first inked column plus its width), with three blank columns or more
// before it.
bool arrowClearOfText(const std::string& ink, int textWidth) {
  const size_t first = ink.find('#'), last = ink.rfind('#');
  if (first == std::string::npos || textWidth <= 0) return false;
  const size_t arrow = ink.find_last_of('.', last) + 1;
  const size_t textInk = ink.find_last_of('#', arrow - 1);
  return arrow > first && arrow >= first + size_t(textWidth) + 3 && textInk != std::string::npos &&
         arrow - textInk - 1 >= 3;
}

// A managed window's client area in root coordinates.
std::optional<Rect> clientRect(uint32_t window) {
  auto g = toolGeometryOf(window);
  if (!g) return std::nullopt;
  const Point origin = clientOrigin(window);
  return Rect{origin, {double(g->width), double(g->height)}};
}

// An override-redirect window's rectangle (no manager frame).
std::optional<Rect> panelRect(uint32_t window) {
  auto g = toolGeometryOf(window);
  if (!g) return std::nullopt;
  return Rect{{double(g->x), double(g->y)}, {double(g->width), double(g->height)}};
}

// What shows of an override-redirect window: its rectangle cut to the
// extents of its shape, when it has one (a panel keeps a taller window whose
// lower part lies outside its shape). Read in-process: the panels are polled.
std::optional<Rect> shownRect(uint32_t window) {
  static const std::shared_ptr<XConnection> connection = connect();
  if (!connection) return std::nullopt;
  xcb_connection_t* c = connection->raw();
  const auto geometry = xcb_get_geometry(c, window);
  const auto position = xcb_translate_coordinates(c, window, connection->root(), 0, 0);
  const auto extents = xcb_shape_query_extents(c, window);
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, geometry, nullptr);
  xcb_translate_coordinates_reply_t* p = xcb_translate_coordinates_reply(c, position, nullptr);
  xcb_shape_query_extents_reply_t* e = xcb_shape_query_extents_reply(c, extents, nullptr);
  std::optional<Rect> shown;
  if (g && p) {
    shown = Rect{{double(p->dst_x), double(p->dst_y)}, {double(g->width), double(g->height)}};
    if (e && e->bounding_shaped)
      shown = shown->intersection(
          Rect{{shown->minX() + e->bounding_shape_extents_x, shown->minY() + e->bounding_shape_extents_y},
               {double(e->bounding_shape_extents_width), double(e->bounding_shape_extents_height)}});
  }
  std::free(g);
  std::free(p);
  std::free(e);
  return shown;
}

uint32_t windowNamed(const std::string& title) {
  std::istringstream ids(toolOutput({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}));
  std::string line;
  return std::getline(ids, line) && !line.empty() ? static_cast<uint32_t>(std::stoul(line)) : 0;
}

// `--sync` waits for a motion, which never comes when the pointer is there
// already (the server starts it in the middle of the root).
void pointTo(Point root) {
  const std::string x = std::to_string(int(root.x)), y = std::to_string(int(root.y));
  if (runTool({"xdotool", "getmouselocation"}).rfind("x:" + x + " y:" + y + " ", 0) == 0) return;
  runTool({"xdotool", "mousemove", "--sync", x, y});
}

Point middleOf(const Rect& r) { return Point{r.minX() + r.width() / 2, r.minY() + r.height() / 2}; }

std::string describe(const std::optional<Rect>& r) { return r ? text(*r) : std::string("unreadable"); }

// Whether the managed `window` comes to lie wholly on `monitor`, the
// manager's frame too, drawn up to its right edge; where it lay when not.
::testing::AssertionResult comesWhollyOnDrawn(uint32_t window, const Rect& monitor) {
  std::optional<Rect> client, frame;
  double edge = 0;
  if (waitForTools([&] {
        client = clientRect(window);
        frame = panelRect(topLevelOf(window));
        return client && frame && wholly(*client, monitor) && wholly(*frame, monitor) &&
               (edge = rightEdgeDrawn(*client)) > 0.9;
      }))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "at " << describe(client) << " in a frame at " << describe(frame)
                                       << ", monitor " << text(monitor) << "; its right edge drawn in "
                                       << int(edge * 100) << "% of its height";
}

// The settings window's Profiles tab, then its "Manage Profiles…" button: the
// profile list's window, 0 when none opened. `ratio` is the device pixels to
// the toolkit's pixel.
uint32_t openProfileList(uint32_t settings, double ratio = 1) {
  Point origin = clientOrigin(settings);
  auto clickAt = [&](double x, double y) {
    runTool({"xdotool", "mousemove", std::to_string(int(origin.x + x * ratio)),
             std::to_string(int(origin.y + y * ratio)), "click", "1"});
  };
  clickAt(11 + 220 + 55, 22);
  // The window takes the size of the tab shown and may move to stay on the
  // monitor: aim at the tab's controls once it has settled.
  std::optional<Rect> settled;
  waitForTools(
      [&] {
        const std::optional<Rect> now = clientRect(settings);
        const bool same = now && settled && describe(now) == describe(settled);
        settled = now;
        return same;
      },
      2000ms);
  origin = clientOrigin(settings);
  // The button is the left column's first, under a text that takes more
  // lines the narrower the window: its middle is 150 to 200 below the
  // client's corner at the test display's font. A click beside it does
  // nothing.
  for (int y = 152; y <= 202; y += 10) {
    clickAt(60, y);
    if (waitForTools([&] { return windowNamed("Switcher Profiles") != 0; }, 400ms))
      return windowNamed("Switcher Profiles");
  }
  uint32_t list = 0;
  waitForTools([&] { return (list = windowNamed("Switcher Profiles")) != 0; }, 3000ms);
  return list;
}

// Return in the profile list, its first and default button "Edit": the
// profile editor's window, 0 when none opened.
uint32_t openProfileEditor() {
  runTool({"xdotool", "key", "Return"});
  uint32_t editor = 0;
  waitForTools([&] { return (editor = windowNamed("Edit Profile")) != 0; }, 5000ms);
  return editor;
}

// Escape closes the profile editor; the profile list and the settings window
// close as the manager's close button closes them.
enum class KeepSettings { no, yes };

void closeProfileWindows(KeepSettings keep = KeepSettings::no) {
  runTool({"xdotool", "key", "Escape"});
  ASSERT_TRUE(waitForTools([&] { return windowNamed("Edit Profile") == 0; })) << "the editor stayed";
  runTool({"wmctrl", "-c", "Switcher Profiles"});
  ASSERT_TRUE(waitForTools([&] { return windowNamed("Switcher Profiles") == 0; })) << "the profile list stayed";
  if (keep == KeepSettings::yes) return;
  runTool({"wmctrl", "-c", "Velkor Settings"});
  ASSERT_TRUE(waitForTools([&] { return windowNamed("Velkor Settings") == 0; }));
}

// Writes the whole preferences file anew, as another program's edit does.
void replacePreferences(const fs::path& file, const std::string& json) {
  const fs::path temporary = file.string() + ".edit";
  std::ofstream(temporary) << json;
  fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write);
  fs::rename(temporary, file);
}

// The rows of the panel at `panel` (root) whose pixel column `right` shows a
// grey other than column `left` does, from `top` for `height` rows: a cell's
// two edges show its own background alike unless something lies over one.
std::string unlikeRows(const QImage& image, const Rect& panel, int left, int right, int top, int height) {
  std::ostringstream out;
  int unlike = 0;
  for (int y = top; y < top + height; ++y) {
    const QPoint l(int(panel.minX()) + left, int(panel.minY()) + y), r(int(panel.minX()) + right, l.y());
    if (!image.valid(l) || !image.valid(r)) return "the panel is off the screen";
    const int a = qGray(image.pixel(l)), b = qGray(image.pixel(r));
    if (std::abs(a - b) <= 6) continue;
    if (unlike++ < 3) out << " row " << y << ": " << a << " and " << b << ";";
  }
  return unlike == 0 ? std::string() : std::to_string(unlike) + " rows unlike," + out.str();
}

// The rows of a panel's pixel column `x`, from `top` for `height` rows, as
// '#' where the grey differs from the glass in the panel's left margin on
// that row by more than `threshold`, else '.': where the cells' edges and
// icons lie, whatever the theme.
std::string columnMarks(const QImage& image, const Rect& panel, int x, int top, int height, int threshold) {
  std::string marks;
  for (int y = top; y < top + height; ++y) {
    const QPoint at(int(panel.minX()) + x, int(panel.minY()) + y), glass(int(panel.minX()) + 4, at.y());
    if (!image.valid(at) || !image.valid(glass)) return {};
    marks += std::abs(qGray(image.pixel(at)) - qGray(image.pixel(glass))) > threshold ? '#' : '.';
  }
  return marks;
}

// The rows of a panel, from `top` for `height`, where pixel column `x` of
// `image` differs in grey by more than 12 from column `plainX` of `plain`,
// which shows what lies there without the scroll bar: the rows the bar's
// thumb is drawn in at `x`.
int barRows(const QImage& image, int x, const QImage& plain, int plainX, const Rect& panel, int top, int height) {
  int rows = 0;
  for (int y = top; y < top + height; ++y) {
    const QPoint at(int(panel.minX()) + x, int(panel.minY()) + y), beneath(int(panel.minX()) + plainX, at.y());
    if (!image.valid(at) || !plain.valid(beneath)) return -1;
    rows += std::abs(qGray(image.pixel(at)) - qGray(plain.pixel(beneath))) > 12;
  }
  return rows;
}

size_t differences(const std::string& a, const std::string& b) {
  size_t n = std::max(a.size(), b.size()) - std::min(a.size(), b.size());
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
  return n;
}

// The rows of column `x` drawn brighter by more than 10 in grey than the
// column's commonest grey (a cell under the pointer, in the dark theme).
int brighterRows(const QImage& image, const Rect& panel, int x, int top, int height) {
  std::map<int, int> counts;
  std::vector<int> greys;
  for (int y = top; y < top + height; ++y) {
    const QPoint at(int(panel.minX()) + x, int(panel.minY()) + y);
    if (!image.valid(at)) return -1;
    greys.push_back(qGray(image.pixel(at)));
    ++counts[greys.back()];
  }
  if (greys.empty()) return -1;
  const int common =
      std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  return int(std::count_if(greys.begin(), greys.end(), [&](int g) { return g > common + 10; }));
}

// The current desktop's work area (root coordinates) as the window manager
// last set it.
std::optional<Rect> workArea() {
  const auto desktop = cardinalProperty(0, "_NET_CURRENT_DESKTOP");
  const auto areas = cardinalProperty(0, "_NET_WORKAREA");
  const size_t at = desktop.empty() ? 0 : size_t(desktop.front()) * 4;
  if (areas.size() < at + 4) return std::nullopt;
  return Rect{{double(areas[at]), double(areas[at + 1])}, {double(areas[at + 2]), double(areas[at + 3])}};
}

// A monitor's visible frame: the part of it the work area leaves (all of it
// when the work area misses it).
Rect visibleOn(const Rect& monitor, const Rect& area) {
  const Rect cut = monitor.intersection(area);
  return cut.isEmpty() ? monitor : cut;
}

// Holds the window manager back (SIGSTOP) until destroyed: the monitors
// change while it has not set the new work area yet, as a busy one is late.
class HeldWindowManager {
 public:
  HeldWindowManager() : pid_(windowManagerPid()) { EXPECT_TRUE(pid_ > 0 && ::kill(pid_, SIGSTOP) == 0); }
  ~HeldWindowManager() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
  }
  HeldWindowManager(const HeldWindowManager&) = delete;
  HeldWindowManager& operator=(const HeldWindowManager&) = delete;

 private:
  pid_t pid_;
};

// Runs the xrandr changes; with the window manager held, until the program's
// main thread has taken the change (first answer) and the redraw it asked for
// (second) while the work area is still the old one.
void changeMonitors(SwivaneProcess& swivane, const std::vector<std::vector<std::string>>& changes, bool managerLate) {
  std::optional<HeldWindowManager> held;
  if (managerLate) held.emplace();
  for (const auto& args : changes) {
    std::vector<std::string> command{"xrandr"};
    command.insert(command.end(), args.begin(), args.end());
    runTool(command);
  }
  if (held) {
    ASSERT_TRUE(swivane.sync());
    ASSERT_TRUE(swivane.sync());
  }
}

// A dock along the root's bottom edge, from x `left` to `right`, that
// reserves `height` rows there (_NET_WM_STRUT_PARTIAL), as a panel bar does;
// gone when destroyed.
class Dock {
 public:
  Dock(int left, int right, int height) : x_(connect()) {
    if (!x_) return;
    xcb_connection_t* c = x_->raw();
    window_ = xcb_generate_id(c);
    const uint32_t rootHeight = 800;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, x_->root(), int16_t(left), int16_t(rootHeight - height),
                      uint16_t(right - left), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      0, nullptr);
    auto atom = [&](const char* name) {
      auto a = x_->internAtom(name, x_->defaultDeadline());
      return a ? a.value() : xcb_atom_t(XCB_ATOM_NONE);
    };
    const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
    const uint32_t strut[12] = {0, 0, 0, uint32_t(height), 0, 0, 0, 0, 0, 0, uint32_t(left), uint32_t(right - 1)};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12,
                        strut);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4, strut);
    xcb_map_window(c, window_);
    x_->flush();
  }
  ~Dock() {
    if (!x_) return;
    xcb_destroy_window(x_->raw(), window_);
    x_->flush();
  }
  Dock(const Dock&) = delete;
  Dock& operator=(const Dock&) = delete;

 private:
  std::shared_ptr<XConnection> x_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
};

class Arrangements : public ::testing::TestWithParam<Arrangement> {
 protected:
  void SetUp() override {
    const Arrangement& a = GetParam();
    for (size_t i = 0; i < a.monitors.size(); ++i) {
      const Monitor& m = a.monitors[i];
      runTool({"xrandr", "--setmonitor", (m.primary ? "*" : "") + m.name, monitorGeometry(m.root),
               i == 0 ? "screen" : "none"});
    }
    // The program's own view of the monitors, for their numbers.
    auto x = connect();
    ASSERT_TRUE(x);
    X11Screens screens(x);
    ASSERT_TRUE(waitForTools([&] {
      programScreens_ = screens.screens();
      return programScreens_.size() == a.monitors.size();
    })) << runTool({"xrandr", "--listmonitors"});
  }
  void TearDown() override {
    std::istringstream monitors(runTool({"xrandr", "--listmonitors"}));
    for (std::string word; monitors >> word;) {
      if (word.rfind("*", 0) == 0) word.erase(0, 1);
      if (word.rfind("Velkor", 0) == 0) runTool({"xrandr", "--delmonitor", word});
    }
  }
  // The display number the settings store for the monitor.
  std::string displayNumberOf(const std::string& name) const {
    for (const auto& s : programScreens_)
      if (s.name == name) return screenDisplayID(s);
    return {};
  }
  std::vector<Screen> programScreens_;
};

// The scripted browser extension asks the browser host for its picker; the
// host reads the display choice from a settings file of its own.
std::optional<ChildProcess> startTabPicker(const fs::path& folder, const std::string& displayID,
                                           const std::vector<std::string>& environment = {}) {
  const std::string extension = "ejlnibaniifeepfeloejbnnfejcahedm";
  const std::string bin = fs::path(VELKOR_SWIVANE).parent_path();
  const fs::path home = folder / "picker-home", data = folder / "picker-data", config = folder / "picker-config";
  fs::create_directories(home);
  fs::create_directories(config / "Swivane");
  std::vector<uint8_t> key(32);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(5 * i + 3);
  auto setup = BrowserAdapterSetup::make(ChromiumAdapter::chromium, (data / "Swivane").string(), home.string(), bin);
  EXPECT_TRUE(setup.register_(extension, key).ok());
  const fs::path settings = config / "Swivane" / "local.swivane.app.json";
  std::ofstream(settings) << "{\"displayID\": \"" << displayID << "\"}\n";
  fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path script = folder / "picker.json";
  std::ofstream(script) << R"({"host": ")" << bin << R"(/VelkorBrowserHost", "args": ["chrome-extension://)"
                        << extension << R"(/"], "secret": ")"
                        << BrowserBridgeAuthentication::hex(key.data(), key.size())
                        << R"(", "tabs": [{"id": 7, "windowId": 900, "title": "Docs", "url": "https://example.org/",)"
                        << R"( "active": true, "bounds": [0, 0, 800, 600]}]})";
  std::vector<std::string> changes{"HOME=" + home.string(), "XDG_DATA_HOME=" + data.string(),
                                   "XDG_CONFIG_HOME=" + config.string(), "XDG_RUNTIME_DIR=" + folder.string()};
  changes.insert(changes.end(), environment.begin(), environment.end());
  auto child = ChildProcess::spawn(SpawnOptions{
      {"/usr/bin/python3", VELKOR_FIXTURES "/bridge/extension_side.py", script.string()}, environmentWith(changes)});
  EXPECT_TRUE(child.ok());
  if (!child.ok()) return std::nullopt;
  return std::move(child.value());
}

TEST_P(Arrangements, EverythingLandsWhollyOnItsMonitor) {
  const Arrangement& a = GetParam();
  const Rect target = monitorNamed(a, a.target).root, other = monitorNamed(a, a.other).root;
  pointTo(a.pointer);

  // Two windows on the pointer's monitor, one on the other.
  auto place = [](const Rect& m, double dx, double dy) {
    return std::to_string(int(m.minX() + dx)) + "," + std::to_string(int(m.minY() + dy)) + ",220,140";
  };
  auto hereOne = TestClient::start({"--window", "--title", "Here one", "--geometry", place(target, 40, 60)});
  auto hereTwo = TestClient::start({"--window", "--title", "Here two", "--geometry", place(target, 300, 200)});
  auto there = TestClient::start({"--window", "--title", "There", "--geometry", place(other, 60, 80)});
  ASSERT_TRUE(hereOne && hereTwo && there);

  SwivaneProcess swivane(VELKOR_SWIVANE);
  // Alt+Tab lists the pointer's display only; Control+Tab lists everything.
  swivane.writeSettings(R"({"display.moveToSwitcherDisplay": true, "switcherProfiles": [
    {"id": "primary", "modifiers": ["command"], "key": "tab", "layout": "default", "windowFilter": "currentDisplay"},
    {"id": "everything", "modifiers": ["control"], "key": "tab", "layout": "default"}]})");
  ASSERT_TRUE(swivane.start({"--settings", "--diagnostics"}));
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();

  // The settings window opens on the pointer's monitor and fits it, the
  // manager's frame too, however small the monitor: it is drawn up to its
  // right edge, and that edge is on the monitor.
  uint32_t settings = 0;
  ASSERT_TRUE(waitForTools([&] { return (settings = windowNamed("Velkor Settings")) != 0; }, 5000ms));
  EXPECT_TRUE(comesWhollyOnDrawn(settings, target)) << "the settings window";

  // Its Profiles tab's "Manage Profiles…", then "Edit" (the first, default
  // button): the profile editor fits the monitor as well, its right edge
  // drawn there.
  {
    ASSERT_NE(openProfileList(settings), 0u) << "no profile list";
    const uint32_t editor = openProfileEditor();
    ASSERT_NE(editor, 0u) << "no profile editor";
    EXPECT_TRUE(comesWhollyOnDrawn(editor, target)) << "the profile editor";
    // Its two "Add Running App…" pull-downs draw their arrow beside their
    // text, not over its end.
    swivane.errorsUntil("Velkor alert \"Edit Profile\": pull-down", 3000ms);
    const auto pullDowns = pullDownsOf(swivane.errors(), "Edit Profile");
    EXPECT_EQ(pullDowns.size(), 2u) << swivane.errors();
    const QImage shown = rootGrab();
    const Point editorOrigin = clientOrigin(editor);
    for (const auto& p : pullDowns) {
      const Rect onRoot{{editorOrigin.x + p.rect.minX(), editorOrigin.y + p.rect.minY()}, p.rect.size};
      const std::string ink = inkColumns(shown, onRoot);
      EXPECT_EQ(p.title, "Add Running App\u2026");
      EXPECT_TRUE(arrowClearOfText(ink, p.textWidth))
          << "\"" << p.title << "\" at " << text(onRoot) << ", text " << p.textWidth << " wide; inked columns " << ink;
    }
    ASSERT_NO_FATAL_FAILURE(closeProfileWindows());
  }

  // "There" was used just before "Here one"; "Here two" before that.
  ASSERT_TRUE(activate(hereTwo->window()));
  ASSERT_TRUE(activate(there->window()));
  ASSERT_TRUE(activate(hereOne->window()));
  ASSERT_TRUE(swivane.waitReady()) << swivane.errorsUntil("\n", 200ms);

  // Alt+Tab: the panel on the pointer's monitor, and the list keeps its
  // windows only, so the next one is "Here two", not "There".
  size_t listed = swivane.completedSessions();
  ASSERT_TRUE(swivane.openSession());
  EXPECT_TRUE(swivane.waitSessionComplete(listed));
  for (uint32_t panel : mappedOverrideRedirectWindowsOf(swivane.pid())) {
    auto r = panelRect(panel);
    EXPECT_TRUE(r && placedOn(*r, target)) << "panel at " << describe(r) << ", monitor " << text(target);
  }
  releaseKey("alt");
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == hereTwo->window(); }, 3000ms))
      << "active " << activeWindow() << "; the filter kept the other monitor's window or none";

  // On the other monitor the list holds "There" alone.
  pointTo(middleOf(other));
  listed = swivane.completedSessions();
  ASSERT_TRUE(swivane.openSession());
  EXPECT_TRUE(swivane.waitSessionComplete(listed));
  for (uint32_t panel : mappedOverrideRedirectWindowsOf(swivane.pid())) {
    auto r = panelRect(panel);
    EXPECT_TRUE(r && placedOn(*r, other)) << "panel at " << describe(r) << ", monitor " << text(other);
  }
  releaseKey("alt");
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == there->window(); }, 3000ms)) << "active " << activeWindow();

  // The window-group dialog goes on the pointer's monitor.
  pointTo(a.pointer);
  ASSERT_TRUE(swivane.sync());
  listed = swivane.completedSessions();
  ASSERT_TRUE(swivane.openSession());
  EXPECT_TRUE(swivane.waitSessionComplete(listed));
  pressKey("g");
  releaseKey("alt");
  uint32_t dialog = 0;
  ASSERT_TRUE(waitForTools([&] { return (dialog = windowNamed("Save Window Group")) != 0; }, 8000ms));
  std::optional<Rect> dialogRect;
  EXPECT_TRUE(waitForTools([&] { return (dialogRect = clientRect(dialog)) && placedOn(*dialogRect, target, kFrame); }))
      << "dialog at " << describe(dialogRect) << ", monitor " << text(target);
  runTool({"wmctrl", "-c", "Save Window Group"});
  ASSERT_TRUE(waitForTools([&] { return windowNamed("Save Window Group") == 0; }, 3000ms));

  // Control+Tab brings "There" forward and moves it onto the pointer's monitor.
  ASSERT_TRUE(activate(hereOne->window()));
  ASSERT_TRUE(swivane.sync());
  const bool shown = swivane.openSessionWith("ctrl");
  releaseKey("ctrl");
  ASSERT_TRUE(shown) << "no panel after Control+Tab";
  std::optional<Rect> moved;
  EXPECT_TRUE(waitForTools(
      [&] {
        return activeWindow() == there->window() && (moved = clientRect(there->window())) &&
               placedOn(*moved, target, kFrame);
      },
      5000ms))
      << "\"There\" at " << describe(moved) << ", monitor " << text(target) << "; " << swivane.errorsUntil("\n", 100ms);

  // The full-screen letter on "Here one", the window used before: it covers
  // its own monitor exactly, wherever that monitor lies in the root, and on a
  // monitor away from the origin no word comes once the change has been
  // looked at again (3 s on). The letter again gives it back its place.
  {
    ASSERT_TRUE(activate(hereOne->window()));
    const std::optional<Rect> before = clientRect(hereOne->window());
    ASSERT_TRUE(before);
    auto letterOnHereOne = [&] {
      ASSERT_TRUE(activate(there->window()));
      ASSERT_TRUE(swivane.sync());
      ASSERT_TRUE(swivane.openSession()) << "no panel after Alt+Tab";
      pressKey("f");
      releaseKey("alt");
    };
    letterOnHereOne();
    std::optional<Rect> shown;
    EXPECT_TRUE(waitForTools(
        [&] {
          shown = clientRect(hereOne->window());
          return stateHas(hereOne->window(), "_NET_WM_STATE_FULLSCREEN") && activeWindow() == hereOne->window() &&
                 shown && *shown == target;
        },
        5000ms))
        << "\"Here one\" at " << describe(shown) << ", monitor " << text(target) << "; "
        << swivane.errorsUntil("\n", 100ms);
    if (target.origin != Point{0, 0})
      EXPECT_FALSE(waitForTools([&] { return shownToastOf(swivane.pid()).has_value(); }, 3500ms))
          << "a toast after the change: " << swivane.errorsUntil("\n", 100ms);
    letterOnHereOne();
    EXPECT_TRUE(waitForTools(
        [&] {
          shown = clientRect(hereOne->window());
          return !stateHas(hereOne->window(), "_NET_WM_STATE_FULLSCREEN") && shown && *shown == *before;
        },
        5000ms))
        << "\"Here one\" at " << describe(shown) << ", before at " << describe(before);
  }

  // The tab picker goes on the monitor the settings name by its number,
  // away from the pointer.
  {
    const std::string number = displayNumberOf(a.other);
    ASSERT_FALSE(number.empty());
    pointTo(middleOf(target));
    auto extension = startTabPicker(swivane.home(), number);
    ASSERT_TRUE(extension);
    uint32_t picker = 0;
    EXPECT_TRUE(waitForTools([&] { return (picker = windowNamed("Browser Tabs")) != 0; }, 10000ms)) << "no picker";
    std::optional<Rect> pickerRect;
    if (picker)
      EXPECT_TRUE(waitForTools([&] {
        return (pickerRect = clientRect(picker)) && placedOn(*pickerRect, other, kFrame);
      })) << "picker at "
          << describe(pickerRect) << ", monitor " << text(other) << " (display " << number << ")";
    runTool({"wmctrl", "-c", "Browser Tabs"});
    CommunicateOptions ending;
    ending.timeout = 10s;
    EXPECT_TRUE(extension->communicate({}, ending).ok());
  }

  // A hand edit with a typo: the status toast that says so shows on the
  // pointer's monitor, its text whole, ending above the foot of its label
  // rather than cut there.
  const fs::path preferences = swivane.home() / "config" / "Swivane" / "local.swivane.app.json";
  pointTo(a.pointer);
  ASSERT_TRUE(swivane.sync());
  replacePreferences(preferences, R"({"sidebarMode": "always",)");
  const std::string told = "since its last change";
  EXPECT_NE(swivane.errorsUntil(told, 5000ms).find(told), std::string::npos) << swivane.errors();
  std::optional<Rect> toast;
  int textBottom = -1;
  EXPECT_TRUE(waitForTools(
      [&] {
        auto shown = shownToastOf(swivane.pid());
        if (!shown) return false;
        toast = Rect{{double(shown->x), double(shown->y)}, {double(shown->width), double(shown->height)}};
        return wholly(*toast, target) && (textBottom = toastTextBottom(*shown)) > 0 && textBottom < 45;
      },
      2500ms))
      << "toast at " << describe(toast) << ", monitor " << text(target) << "; its text reaches row " << textBottom
      << " of the label's rows 8 to 47";

  // With more windows than fit, the grid and the list scroll; the selection,
  // stepped into the grid's last column, and the list's rows are drawn whole
  // up to their right edge: the scroll bar takes none of their width and lies
  // over none of their pixels while it rests.
  if (a.scrollingPanels) {
    std::vector<std::string> args;
    for (int i = 0; i < 24; ++i)
      for (const std::string& arg : {std::string("--window"), std::string("--title"), "Many " + std::to_string(i)})
        args.push_back(arg);
    auto many = TestClient::start(args);
    ASSERT_TRUE(many);
    const int W = int(target.width()), H = int(target.height());
    // As many whole columns as the panel, 40 narrower than the monitor with
    // 24 of margins, holds.
    const int columns = std::clamp((W - 64) / 190, 1, 5);
    struct Scrolling {
      const char* layout;
      int width;             // the panel's
      int left, right, top;  // the columns compared and the area's top, in the panel
      bool grid;             // the selection is stepped into the last column
    };
    const int gridWidth = std::min(190 * columns + 24, W - 40), listWidth = std::min(560, W - 40);
    const int lastTile = 12 + 190 * (columns - 1);
    // The panel of the given width, as tall as the monitor less its margins,
    // once a session shows it: the settings file is read again a moment after
    // it changed, so a session or two may still show the layout before.
    auto scrollingPanel = [&](int width) {
      std::optional<Rect> shown;
      for (uint32_t w : mappedOverrideRedirectWindowsOf(swivane.pid()))
        if (auto r = panelRect(w); r && int(r->width()) == width && int(r->height()) == H - 40) shown = r;
      return shown;
    };
    auto openScrollingPanel = [&](int width, bool staysOpen) -> std::optional<Rect> {
      for (int attempt = 0; attempt < 10; ++attempt) {
        listed = swivane.completedSessions();
        if (!swivane.openSession()) {
          ADD_FAILURE() << "no session opened";
          return std::nullopt;
        }
        if (staysOpen) releaseKey("alt");
        EXPECT_TRUE(swivane.waitSessionComplete(listed));
        std::optional<Rect> panel;
        if (waitForTools([&] { return (panel = scrollingPanel(width)).has_value(); }, 500ms)) return panel;
        pressKey("Escape");
        if (!staysOpen) releaseKey("alt");
        if (!swivane.sync()) return std::nullopt;
      }
      return std::nullopt;
    };
    for (const Scrolling& c : {Scrolling{"grid", gridWidth, lastTile + 2, lastTile + 184 - 3, 34, true},
                               Scrolling{"windows", listWidth, 12, listWidth - 10 - 3, 36, false}}) {
      SCOPED_TRACE(c.layout);
      replacePreferences(preferences, std::string(R"({"switcherLayout": ")") + c.layout + "\"}");
      const std::optional<Rect> panel = openScrollingPanel(c.width, false);
      ASSERT_TRUE(panel) << "no scrolling " << c.layout << " panel " << c.width << " x " << H - 40;
      // The column of the tile drawn brighter than the others, the
      // selection's, in the tile rows in view; -1 while there is none.
      auto selectedColumn = [&] {
        const QImage shown = rootGrab();
        int column = -1, brightest = -1, next = -1;
        for (int y = c.top + 60; y < H - 40 - 8; y += 148)
          for (int k = 0; k < columns; ++k) {
            const QPoint at(int(panel->minX()) + 14 + 190 * k, int(panel->minY()) + y);
            const int grey = shown.valid(at) ? qGray(shown.pixel(at)) : -1;
            if (grey > brightest) {
              next = brightest;
              brightest = grey;
              column = k;
            } else {
              next = std::max(next, grey);
            }
          }
        return brightest > next + 10 ? column : -1;
      };
      // Into the grid's last column, a Tab at a time.
      int column = -1;
      for (int step = 0; c.grid && step <= 2 * columns && column != columns - 1; ++step) {
        const int before = selectedColumn();
        if (before == columns - 1) {
          column = before;
          break;
        }
        pressKey("Tab");
        ASSERT_TRUE(swivane.sync());
        waitForTools([&] { return (column = selectedColumn()) != before; }, 1000ms);
      }
      if (c.grid) ASSERT_EQ(column, columns - 1) << "the selection is not in the grid's last column";
      std::string unlike;
      EXPECT_TRUE(waitForTools(
          [&] { return (unlike = unlikeRows(rootGrab(), *panel, c.left, c.right, c.top, H - 40 - 42)).empty(); },
          3000ms))
          << "panel at " << describe(panel) << ", columns " << c.left << " and " << c.right << ": " << unlike;
      pressKey("Escape");
      releaseKey("alt");
      ASSERT_TRUE(swivane.sync());
    }

    // The same panels in a session that stays open, worked with the pointer:
    // the bar, found at the area's right edge, dragged down scrolls the
    // cells; no row or tile it crossed keeps its hover; in the grid, the
    // renders that bring thumbnails leave the view where the user put it;
    // and once the bar
    // is hidden again, the grid's last column shows hover up to its tiles'
    // right edge.
    struct StayOpen {
      const char* layout;
      int width;
      int left, top, areaWidth, areaHeight;  // the scroll area, in the panel
      int marksX;                            // tile edges or row icons
      int hoverX;                            // where a cell under the pointer is drawn brighter
      bool grid;
    };
    for (const StayOpen& c :
         {StayOpen{"grid", gridWidth, 12, 34, gridWidth - 24, H - 40 - 42, 12 + 3, 12 + 3, true},
          StayOpen{"windows", listWidth, 10, 36, listWidth - 20, H - 40 - 44, 10 + 27, 10 + 50, false}}) {
      SCOPED_TRACE(std::string("stays open, ") + c.layout);
      const std::string settings = std::string(R"({"persistentSwitcher": true, "switcherLayout": ")") + c.layout + "\"";
      replacePreferences(preferences, settings + "}");
      const std::optional<Rect> panel = openScrollingPanel(c.width, true);
      ASSERT_TRUE(panel) << "no scrolling " << c.layout << " panel that stays open";
      auto marks = [&] { return columnMarks(rootGrab(), *panel, c.marksX, c.top, c.areaHeight, c.grid ? 6 : 20); };
      const std::string atFirst = marks();
      ASSERT_NE(atFirst.find('#'), std::string::npos) << "no cells drawn";
      const int gripX = int(panel->minX()) + c.left + c.areaWidth - 3;
      const int from = int(panel->minY()) + c.top + 20, to = int(panel->minY()) + c.top + c.areaHeight - 10;
      pointTo(Point{panel->minX() + c.left + c.areaWidth / 2.0, double(from)});
      pointTo(Point{double(gripX), double(from)});
      runTool({"xdotool", "mousedown", "1"});
      runTool({"xdotool", "mousemove", std::to_string(gripX), std::to_string((from + to) / 2)});
      runTool({"xdotool", "mousemove", std::to_string(gripX), std::to_string(to)});
      runTool({"xdotool", "mouseup", "1"});
      // Where the drag left it: the view may still be following the last
      // move when it first differs, so it is taken once it holds still.
      std::string dragged;
      EXPECT_TRUE(waitForTools(
          [&] {
            const std::string now = marks();
            const bool still = now == dragged && differences(now, atFirst) > 10;
            dragged = now;
            return still;
          },
          3000ms))
          << "the dragged bar did not scroll: " << dragged;
      int brighter = -1;
      EXPECT_TRUE(waitForTools(
          [&] { return (brighter = brighterRows(rootGrab(), *panel, c.hoverX, c.top, c.areaHeight)) == 0; }, 3000ms))
          << brighter << " rows of a cell drawn under the pointer, which is on the bar";
      if (c.grid) {
        // The grid is drawn again as thumbnails come in (a batch a second),
        // selection and rows unchanged: the view stays where it was dragged.
        auto thumbnails = [&](const QImage& image) {
          return columnMarks(image, *panel, c.left + 95, c.top, c.areaHeight, 40);
        };
        const std::string thumbnailsDragged = thumbnails(rootGrab());
        std::string edges;
        bool redrawn = false;
        EXPECT_TRUE(waitForTools(
            [&] {
              const QImage shown = rootGrab();
              edges = columnMarks(shown, *panel, c.marksX, c.top, c.areaHeight, 6);
              redrawn = differences(thumbnails(shown), thumbnailsDragged) > 10;
              return redrawn || differences(edges, dragged) > 3;
            },
            8000ms))
            << "no thumbnail came in";
        EXPECT_LE(differences(edges, dragged), 3u) << "dragged to " << dragged << ", drawn again at " << edges;
      }
      {
        // The bar's leftmost drawn column, while the pointer is on it; once
        // the bar has hidden under a pointer on the cells, that column brings
        // it back and a press there drags it up. Beneath the bar lie the
        // list's rows, alike a little to its left; the grid's thumbnails are
        // like no other column's, so there the bar is told from a capture of
        // the same view with the bar hidden. Right of the grid's last column
        // only the bar is ever drawn.
        const int areaRight = c.left + c.areaWidth;
        const int gap = areaRight - 3;
        QImage plain;
        auto drawnRows = [&](const QImage& now, int x) {
          return c.grid ? barRows(now, x, plain, x, *panel, c.top, c.areaHeight)
                        : barRows(now, x, now, x - 32, *panel, c.top, c.areaHeight);
        };
        auto barInGap = [&](const QImage& now) {
          const std::string rows = columnMarks(now, *panel, gap, c.top, c.areaHeight, 12);
          return int(std::count(rows.begin(), rows.end(), '#'));
        };
        auto hide = [&] {
          pointTo(Point{panel->minX() + c.left + c.areaWidth / 2.0, double(to)});
          int rows = -1;
          EXPECT_TRUE(waitForTools(
              [&] {
                const QImage now = rootGrab();
                if (c.grid) {
                  // Hidden, the bar is in neither the gap nor over the last
                  // column's tiles, whose two edges are then alike.
                  plain = now;
                  const int lastTile = c.left + 190 * (columns - 1);
                  return (rows = barInGap(now)) <= 3 &&
                         unlikeRows(now, *panel, lastTile + 2, lastTile + 184 - 3, c.top, c.areaHeight).empty();
                }
                rows = 0;
                for (int x = areaRight - 16; x < areaRight; ++x) rows = std::max(rows, drawnRows(now, x));
                return rows <= 20;
              },
              4000ms))
              << "the bar stayed with the pointer on the cells: " << rows << " rows drawn";
        };
        // The capture to tell the grid's bar from: the pointer on the middle
        // column's tiles, the bar hidden.
        if (c.grid) hide();
        pointTo(Point{double(gripX), double(to)});
        int leftmost = -1;
        EXPECT_TRUE(waitForTools(
            [&] {
              const QImage shown = rootGrab();
              leftmost = -1;
              if (c.grid && barInGap(shown) < 40) return false;
              for (int x = areaRight - 1; x >= areaRight - 16; --x)
                if (drawnRows(shown, x) >= 40)
                  leftmost = x;
                else if (leftmost >= 0)
                  break;
              return leftmost >= 0;
            },
            3000ms))
            << "no bar drawn at the area's right edge";
        if (leftmost >= 0) {
          const int x = int(panel->minX()) + leftmost;
          hide();
          pointTo(Point{double(x), double(to)});
          int rows = -1, inGap = -1;
          // In the grid a tile under the pointer shows hover where the bar
          // would be: the bar shows in the gap too.
          EXPECT_TRUE(waitForTools(
              [&] {
                const QImage shown = rootGrab();
                inGap = c.grid ? barInGap(shown) : -1;
                return (rows = drawnRows(shown, leftmost)) >= 40 && (!c.grid || inGap >= 40);
              },
              3000ms))
              << "the pointer on the bar's leftmost drawn column " << leftmost << " did not bring it: " << rows
              << " rows drawn there, " << inGap << " in the gap";
          runTool({"xdotool", "mousedown", "1"});
          runTool({"xdotool", "mousemove", std::to_string(x), std::to_string((from + to) / 2)});
          runTool({"xdotool", "mousemove", std::to_string(x), std::to_string(from)});
          runTool({"xdotool", "mouseup", "1"});
          std::string back;
          EXPECT_TRUE(waitForTools([&] { return differences(back = marks(), dragged) > 10; }, 3000ms))
              << "a press on the bar's leftmost drawn column " << leftmost << " did not drag it: " << back;
          dragged = back;
        }
      }
      if (c.grid) {
        // Off the bar's edge, then onto the last column's tile 3 pixels in
        // from its right edge, under the hidden bar's strip.
        const int tileRight = c.left + 190 * (columns - 1) + 184;
        // The middle of the longest run of tile rows in view.
        size_t run = 0, best = 0, bestEnd = 0;
        for (size_t i = 0; i < dragged.size(); ++i) {
          run = dragged[i] == '#' ? run + 1 : 0;
          if (run > best) best = run, bestEnd = i;
        }
        ASSERT_GT(best, 40u) << "no tile row in view: " << dragged;
        const int y = c.top + int(bestEnd - best / 2);
        pointTo(Point{panel->minX() + c.left + 95, panel->minY() + y});
        pointTo(Point{panel->minX() + tileRight - 3, panel->minY() + y});
        int hovered = -1, beside = -1;
        EXPECT_TRUE(waitForTools(
            [&] {
              const QImage shown = rootGrab();
              const QPoint at(int(panel->minX()) + tileRight - 3, int(panel->minY()) + y), left(at.x() - 190, at.y());
              if (!shown.valid(at) || !shown.valid(left)) return false;
              hovered = qGray(shown.pixel(at));
              beside = qGray(shown.pixel(left));
              return std::abs(hovered - beside) > 8;
            },
            4000ms))
            << "the tile under the pointer drawn grey " << hovered << ", the one beside it " << beside;
      }
      pressKey("Escape");
      ASSERT_TRUE(swivane.sync());
      EXPECT_TRUE(waitForTools([&] { return !scrollingPanel(c.width); }, 2000ms)) << "the session stayed";
    }
  }

  // The sidebar on every monitor, then on edge hover with the pointer at the
  // left edge: the other monitor's panel goes.
  auto sidebarOn = [&](const Rect& monitor) {
    for (uint32_t w : mappedOverrideRedirectWindowsOf(swivane.pid()))
      if (auto r = panelRect(w); r && meets(*r, monitor)) return true;
    return false;
  };
  replacePreferences(preferences, R"({"sidebarMode": "always", "displayID": "__all__"})");
  ASSERT_TRUE(waitForTools([&] { return sidebarOn(target) && sidebarOn(other); }, 5000ms))
      << "no sidebar on every monitor";
  pointTo(Point{target.minX(), a.pointer.y});
  replacePreferences(preferences, R"({"sidebarMode": "edgeHover", "displayID": "__all__"})");
  EXPECT_TRUE(waitForTools([&] { return !sidebarOn(other); }, 5000ms)) << "the other monitor's sidebar stayed";
  EXPECT_TRUE(waitForTools([&] { return sidebarOn(target) && !sidebarOn(other); }, 5000ms))
      << "the edge does not show the sidebar on its own monitor alone";

  // A session that stays open while the monitors change under it: when the
  // monitor under the panel moves, changes size or goes, the panel is placed
  // again as a new session would place it, whole and centred on the monitor
  // the switcher uses now; when the other monitor goes or comes, it stays
  // where it is.
  if (a.monitorChanges) {
    const Monitor& targetMonitor = monitorNamed(a, a.target);
    const Monitor& otherMonitor = monitorNamed(a, a.other);
    // The sidebar going tells that the program read the file.
    replacePreferences(preferences, R"({"persistentSwitcher": true, "sidebarMode": "disabled"})");
    ASSERT_TRUE(waitForTools([&] { return mappedOverrideRedirectWindowsOf(swivane.pid()).empty(); }, 5000ms))
        << "the sidebar stayed";
    pointTo(a.pointer);
    ASSERT_TRUE(swivane.sync());
    auto shownPanel = [&]() -> std::optional<Rect> {
      const auto mapped = mappedOverrideRedirectWindowsOf(swivane.pid());
      return mapped.size() == 1 ? panelRect(mapped.front()) : std::nullopt;
    };
    auto centredOn = [](const Rect& panel, const Rect& monitor) {
      const Point p = middleOf(panel), m = middleOf(monitor);
      return wholly(panel, monitor) && std::abs(p.x - m.x) <= 1 && std::abs(p.y - m.y) <= 1;
    };
    // The settings file holds no profiles any more: Alt+Tab lists every
    // window, so the monitors' changes leave the list as it is.
    std::optional<Rect> panel;
    bool open = false;
    for (int attempt = 0; attempt < 5 && !open; ++attempt) {
      ASSERT_TRUE(swivane.openSession());
      releaseKey("alt");
      ASSERT_TRUE(swivane.sync());
      open = waitForTools([&] { return (panel = shownPanel()) && centredOn(*panel, target); }, 1000ms);
      if (!open) {
        pressKey("Escape");
        ASSERT_TRUE(swivane.sync());
      }
    }
    std::string mappedNow;
    for (uint32_t w : mappedOverrideRedirectWindowsOf(swivane.pid())) mappedNow += " " + describe(panelRect(w));
    ASSERT_TRUE(open) << "no panel centred on " << text(target) << " that stays open: " << describe(panel)
                      << "; mapped:" << mappedNow << "; " << swivane.errorsUntil("\n", 100ms);
    // The pointer stays on the moved and resized monitor, and the first two
    // stay within the old work area; the lowered and the grown one reach
    // below it, and the window manager sets the new work area only a moment
    // after the monitors change: until then the program sees that monitor
    // cut.
    const Rect moved{{target.minX(), target.minY() - 40}, target.size};
    const Rect resized{moved.origin, {target.width() - 80, target.height() - 60}};
    const Rect lowered{{resized.minX(), resized.minY() + 150}, resized.size};
    const Rect grown{lowered.origin, {lowered.width(), 800 - lowered.minY()}};
    // A monitor of another name takes the output from the one that had it,
    // in one change: the server keeps no two monitors of one name.
    struct Change {
      const char* what;
      std::vector<std::vector<std::string>> xrandr;
      std::optional<Rect> centredOn;  // none: the panel stays where it is
      // Done after xrandr: a dock comes or goes.
      std::function<void()> act = {};
      // The panel ends on the part of `centredOn` the work area leaves once
      // the window manager has changed it.
      bool workAreaChanges = false;
      // The window manager sets the new work area only after the program has
      // placed the panel for the changed monitors.
      bool managerLate = false;
    };
    std::optional<Dock> dock;
    const int dockHeight = 60;
    const std::string otherName = otherMonitor.name, otherPrimary = (otherMonitor.primary ? "*" : "") + otherName;
    for (const Change& c : {
             Change{"the monitor under the panel moves",
                    {{"--setmonitor", targetMonitor.name + "Moved", monitorGeometry(moved), "screen"}},
                    moved},
             Change{"the monitor under the panel changes size",
                    {{"--setmonitor", targetMonitor.name + "Resized", monitorGeometry(resized), "screen"}},
                    resized},
             Change{"the monitor under the panel moves below the old work area",
                    {{"--setmonitor", targetMonitor.name + "Lowered", monitorGeometry(lowered), "screen"}},
                    lowered,
                    {},
                    false,
                    true},
             Change{"a dock reserves the bottom of the monitor under the panel",
                    {},
                    lowered,
                    [&] { dock.emplace(int(lowered.minX()), int(lowered.maxX()), dockHeight); },
                    true},
             Change{"the dock goes", {}, lowered, [&] { dock.reset(); }, true},
             Change{"the monitor under the panel grows to the root's bottom edge",
                    {{"--setmonitor", targetMonitor.name + "Grown", monitorGeometry(grown), "screen"}},
                    grown,
                    {},
                    false,
                    true},
             Change{"the other monitor goes", {{"--delmonitor", otherName}}, std::nullopt},
             Change{"the other monitor comes back",
                    {{"--setmonitor", otherPrimary, monitorGeometry(other), "none"}},
                    std::nullopt},
             // Gone in between, the other one comes back with the output.
             Change{"the monitor under the panel goes",
                    {{"--delmonitor", otherName},
                     {"--setmonitor", otherPrimary + "Alone", monitorGeometry(other), "screen"}},
                    other},
         }) {
      SCOPED_TRACE(c.what);
      const std::optional<Rect> before = shownPanel();
      ASSERT_TRUE(before) << "the panel went";
      const std::optional<Rect> areaBefore = workArea();
      ASSERT_NO_FATAL_FAILURE(changeMonitors(swivane, c.xrandr, c.managerLate));
      if (c.act) c.act();
      if (c.centredOn) {
        Rect visible = *c.centredOn;
        if (c.workAreaChanges) {
          std::optional<Rect> area;
          ASSERT_TRUE(waitForTools([&] { return (area = workArea()) && area != areaBefore; }, 5000ms))
              << "the work area stayed " << describe(areaBefore);
          visible = visibleOn(*c.centredOn, *area);
        }
        EXPECT_TRUE(waitForTools([&] { return (panel = shownPanel()) && centredOn(*panel, visible); }, 5000ms))
            << "panel at " << describe(panel) << ", visible frame " << text(visible) << " of monitor "
            << text(*c.centredOn) << ", work area " << describe(workArea()) << "; "
            << runTool({"xrandr", "--listmonitors"});
        if (dock) EXPECT_LT(visible.height(), c.centredOn->height()) << "the dock reserved nothing of the monitor";
      } else {
        // The change reaches the program's main thread before the first
        // answer, and the panel's redraw it asks for before the second.
        ASSERT_TRUE(swivane.sync());
        ASSERT_TRUE(swivane.sync());
        panel = shownPanel();
        EXPECT_TRUE(panel && *panel == *before) << "panel at " << describe(panel) << ", before at " << describe(before)
                                                << "; " << runTool({"xrandr", "--listmonitors"});
      }
    }
    pressKey("Escape");
    ASSERT_TRUE(swivane.sync());

    // A session mirrored on every monitor: after each change every monitor
    // shows one panel, whole and centred on its visible frame (the main one
    // on the pointer's), a monitor that went takes its mirror with it and
    // one that comes gets one. The arrangement is set up again first.
    runTool({"xrandr", "--setmonitor", targetMonitor.name + "Again", monitorGeometry(target), "screen"});
    runTool({"xrandr", "--setmonitor", otherPrimary, monitorGeometry(other), "none"});
    replacePreferences(preferences,
                       R"({"persistentSwitcher": true, "sidebarMode": "disabled", "displayID": "__all__"})");
    pointTo(a.pointer);
    ASSERT_TRUE(swivane.sync());
    std::string shown;
    auto panelsOn = [&](const std::vector<Rect>& monitors) {
      std::vector<Rect> panels;
      shown.clear();
      for (uint32_t w : mappedOverrideRedirectWindowsOf(swivane.pid())) {
        const auto r = panelRect(w);
        shown += " " + describe(r);
        if (r) panels.push_back(*r);
      }
      if (panels.size() != monitors.size()) return false;
      // No dock: each monitor's visible frame is all of it once the window
      // manager has caught up.
      for (const Rect& m : monitors)
        if (std::none_of(panels.begin(), panels.end(), [&](const Rect& p) { return centredOn(p, m); })) return false;
      return true;
    };
    open = false;
    for (int attempt = 0; attempt < 5 && !open; ++attempt) {
      ASSERT_TRUE(swivane.openSession());
      releaseKey("alt");
      ASSERT_TRUE(swivane.sync());
      open = waitForTools([&] { return panelsOn({target, other}); }, 3000ms);
      if (!open) {
        pressKey("Escape");
        ASSERT_TRUE(swivane.sync());
      }
    }
    ASSERT_TRUE(open) << "no panels centred on " << text(target) << " and " << text(other)
                      << " that stay open; mapped:" << shown << "; " << swivane.errorsUntil("\n", 100ms);
    // Every panel shows one picture, the main panel's rows repeated, and
    // draws it (more than its glass): off the pointer, which lights the cell
    // under it in the main panel alone.
    std::string pictures;
    auto samePictures = [&] {
      std::vector<Rect> panels;
      for (uint32_t w : mappedOverrideRedirectWindowsOf(swivane.pid()))
        if (const auto r = panelRect(w)) panels.push_back(*r);
      if (panels.size() < 2) return true;
      const QImage image = rootGrab();
      const Rect& main = panels.front();
      for (size_t i = 1; i < panels.size(); ++i) {
        const Rect& mirror = panels[i];
        if (mirror.size != main.size) {
          pictures = "sizes " + text(main) + " and " + text(mirror);
          return false;
        }
        const int w = int(main.width()), h = int(main.height());
        int unlike = 0, drawn = 0;
        for (int y = 0; y < h; ++y) {
          const QPoint glass(int(main.minX()) + 4, int(main.minY()) + y);
          for (int x = 0; x < w; ++x) {
            const QPoint a(int(main.minX()) + x, int(main.minY()) + y),
                b(int(mirror.minX()) + x, int(mirror.minY()) + y);
            if (!image.valid(a) || !image.valid(b) || !image.valid(glass)) {
              pictures = "a panel is off the screen";
              return false;
            }
            unlike += std::abs(qGray(image.pixel(a)) - qGray(image.pixel(b))) > 24;
            drawn += std::abs(qGray(image.pixel(a)) - qGray(image.pixel(glass))) > 24;
          }
        }
        pictures = std::to_string(unlike) + " of " + std::to_string(w * h) + " pixels unlike, " +
                   std::to_string(drawn) + " drawn";
        if (unlike > w * h / 50 || drawn < w * h / 100) return false;
      }
      return true;
    };
    // Which of the program's windows shows the panel centred on each monitor
    // (0: none).
    auto windowsOn = [&](const std::vector<Rect>& monitors) {
      std::vector<uint32_t> out(monitors.size(), 0);
      for (uint32_t w : mappedOverrideRedirectWindowsOf(swivane.pid()))
        if (const auto r = panelRect(w))
          for (size_t i = 0; i < monitors.size(); ++i)
            if (centredOn(*r, monitors[i])) out[i] = w;
      return out;
    };
    const Rect otherLowered{{other.minX(), other.minY() + 80}, other.size};
    const Rect targetLowered{{target.minX(), target.minY() + 40}, target.size};
    // Three monitors without outputs: two in the root's right half, one over
    // the main panel's.
    const Rect upperRight{{640, 0}, {640, 400}}, lowerRight{{640, 400}, {640, 400}};
    const Rect overTarget{{0, 0}, {640, targetLowered.minY()}};
    // The server takes no monitor of a name it has: a monitor without an
    // output moves as a new one and the old one's deletion.
    struct MirrorChange {
      const char* what;
      std::vector<std::vector<std::string>> xrandr;
      std::vector<Rect> panelsOn;
      bool managerLate = false;  // as above
    };
    std::vector<Rect> monitorsBefore{target, other};
    for (const MirrorChange& c : {
             MirrorChange{"the mirror's monitor moves below the old work area",
                          {{"--setmonitor", otherPrimary + "Lowered", monitorGeometry(otherLowered), "none"},
                           {"--delmonitor", otherName}},
                          {target, otherLowered},
                          true},
             MirrorChange{"the mirror's monitor goes", {{"--delmonitor", otherName + "Lowered"}}, {target}},
             MirrorChange{
                 "a monitor comes", {{"--setmonitor", otherPrimary, monitorGeometry(other), "none"}}, {target, other}},
             MirrorChange{"the main panel's monitor moves below the old work area",
                          {{"--setmonitor", targetMonitor.name + "Lowered", monitorGeometry(targetLowered), "screen"}},
                          {targetLowered, other},
                          true},
             MirrorChange{"three monitors without outputs take the other's place",
                          {{"--delmonitor", otherName},
                           {"--setmonitor", "*VelkorUpperRight", monitorGeometry(upperRight), "none"},
                           {"--setmonitor", "VelkorLowerRight", monitorGeometry(lowerRight), "none"},
                           {"--setmonitor", "VelkorOverTarget", monitorGeometry(overTarget), "none"}},
                          {targetLowered, upperRight, lowerRight, overTarget}},
             // The one of them set up in between goes: the others keep their
             // numbers, so their mirrors stay the windows they were.
             MirrorChange{"the middle monitor without an output goes",
                          {{"--delmonitor", "VelkorLowerRight"}},
                          {targetLowered, upperRight, overTarget}},
         }) {
      SCOPED_TRACE(c.what);
      // Every monitor that stays keeps the window of its panel.
      const std::vector<uint32_t> windowsBefore = windowsOn(monitorsBefore);
      ASSERT_NO_FATAL_FAILURE(changeMonitors(swivane, c.xrandr, c.managerLate));
      std::string monitors;
      for (const Rect& m : c.panelsOn) monitors += " " + text(m);
      EXPECT_TRUE(waitForTools([&] { return panelsOn(c.panelsOn); }, 5000ms))
          << "panels at" << shown << ", monitors" << monitors << ", work area " << describe(workArea()) << "; "
          << runTool({"xrandr", "--listmonitors"});
      const std::vector<uint32_t> windowsAfter = windowsOn(c.panelsOn);
      for (size_t i = 0; i < c.panelsOn.size(); ++i)
        for (size_t j = 0; j < monitorsBefore.size(); ++j)
          if (c.panelsOn[i] == monitorsBefore[j] && windowsBefore[j])
            EXPECT_EQ(windowsAfter[i], windowsBefore[j]) << "the panel on " << text(c.panelsOn[i]) << " was made anew";
      monitorsBefore = c.panelsOn;
      pointTo(Point{c.panelsOn.front().minX() + 2, c.panelsOn.front().minY() + 2});
      EXPECT_TRUE(waitForTools(samePictures, 3000ms)) << "panels at" << shown << ": " << pictures;
      pointTo(middleOf(c.panelsOn.front()));
    }
    pressKey("Escape");
    ASSERT_TRUE(swivane.sync());
  }
}

// Root 1280 x 800; the first monitor of each takes the output.
INSTANTIATE_TEST_SUITE_P(
    Monitors, Arrangements,
    ::testing::Values(
        Arrangement{"PrimaryOnTheRight",
                    {{"VelkorLeft", {{0, 0}, {640, 800}}}, {"VelkorRight", {{640, 0}, {640, 800}}, true}},
                    "VelkorLeft",
                    "VelkorRight",
                    {320, 400},
                    true},
        Arrangement{"PrimaryBelow",
                    {{"VelkorTop", {{0, 0}, {1280, 400}}}, {"VelkorBottom", {{0, 400}, {1280, 400}}, true}},
                    "VelkorTop",
                    "VelkorBottom",
                    {640, 200},
                    true},
        // A monitor a little wider than five grid columns and the panel's
        // margins need, but not by the screen's 40 more: the grid has four.
        Arrangement{"FiveColumnsDoNotFit",
                    {{"VelkorNarrowed", {{0, 0}, {1004, 400}}}, {"VelkorBottom", {{0, 400}, {1280, 400}}, true}},
                    "VelkorNarrowed",
                    "VelkorBottom",
                    {500, 200},
                    true},
        // The pointer on the lower monitor's first row.
        Arrangement{"StackedPrimaryOnTop",
                    {{"VelkorTop", {{0, 0}, {1280, 400}}, true}, {"VelkorBottom", {{0, 400}, {1280, 400}}}},
                    "VelkorBottom",
                    "VelkorTop",
                    {640, 400}},
        Arrangement{"DifferentSizesWithAnOffset",
                    {{"VelkorSmall", {{0, 250}, {640, 480}}}, {"VelkorLarge", {{640, 0}, {640, 700}}, true}},
                    "VelkorSmall",
                    "VelkorLarge",
                    {320, 480},
                    false,
                    true},
        // A monitor of 800 x 600, narrower than the settings window once was.
        Arrangement{"EightHundredBySixHundred",
                    {{"VelkorSmall", {{0, 0}, {800, 600}}}, {"VelkorTall", {{800, 0}, {480, 800}}, true}},
                    "VelkorSmall",
                    "VelkorTall",
                    {400, 300}}),
    [](const ::testing::TestParamInfo<Arrangement>& info) { return std::string(info.param.name); });

// The panels on a scaled desktop, one program start per scale in one server:
// Xft.dpi (read by the toolkit when the program starts) and QT_SCALE_FACTOR
// scale what the toolkit draws, while the monitors and the work area come in
// the server's pixels. The switcher panel in two layouts and the sidebar land
// whole on the pointer's monitor, the panel centred across it and the sidebar
// centred on its height and as far in from its edge as the scale makes its
// margin; also on a monitor away from the root's corner, and with a factor
// for each of two monitors (a panel on each). The settings window, its
// profile list, editor and gestures dialog, the large preview and the
// browser host's tab picker land there too; on the whole root each layout's
// panel is its 96-dpi size times the scale (at most the screen less its
// margin), with the strip's first icon whole, and at twice the scale it is
// drawn at the device's resolution.
struct Scale {
  const char* name;
  int dpi = 96;                    // Xft.dpi
  const char* factor = "";         // QT_SCALE_FACTOR, when set
  double ratio = 1;                // what either makes of the toolkit's pixels
  std::vector<Monitor> monitors;   // none: the whole root, 1280 x 800
  const char* screenFactors = "";  // QT_SCREEN_SCALE_FACTORS, when set
  bool manyApplications = false;   // also a session of seventeen applications
  // Also the settings window with its dialogs and the tab picker (at 96 dpi
  // the arrangements above see them; at 192 the toolkit scales as at 2).
  bool windows = false;
};

// Strong steps in grey between neighbouring pixels along the panel's rows,
// counted apart by whether the pair lies within one block of `ratio` device
// pixels from the panel's left edge or across two: a picture drawn in the
// toolkit's pixels and enlarged has none within.
std::pair<int, int> stepsWithinAndAcross(const QImage& image, const Rect& panel, int ratio) {
  int within = 0, across = 0;
  for (int y = int(panel.minY()) + 4; y < int(panel.maxY()) - 4; ++y)
    for (int x = int(panel.minX()) + 4; x + 1 < int(panel.maxX()) - 4; ++x) {
      if (!image.valid(x, y) || !image.valid(x + 1, y)) continue;
      if (std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(x + 1, y))) <= 64) continue;
      ((x - int(panel.minX())) % ratio == ratio - 1 ? across : within) += 1;
    }
  return {within, across};
}

TEST(Scales, PanelsLandWholeAndCentredOnTheMonitor) {
  // The first application of the strip, its icon in a colour of its own.
  auto one = TestClient::start({"--window", "--title", "Scaled one", "--class", "scaledone.ScaledOne", "--geometry",
                                "40,60,220,140", "--icon", "ff20c040"});
  auto two = TestClient::start({"--window", "--title", "Scaled two", "--geometry", "300,200,220,140"});
  auto three = TestClient::start({"--window", "--title", "Scaled three", "--geometry", "600,300,220,140"});
  ASSERT_TRUE(one && two && three);
  // The narrowest panel unscaled: scaled, every panel is at least as many of
  // the toolkit's pixels wide.
  std::optional<double> unscaledWidth;
  // Each layout's panel at 96 dpi: on the whole root, scaled, it is drawn
  // that many times as large in the server's pixels.
  std::map<std::string, Size> unscaled;
  const std::vector<Monitor> offset{{"VelkorScaledLeft", {{0, 0}, {560, 800}}},
                                    {"VelkorScaledRight", {{560, 100}, {720, 600}}, true}};
  const std::vector<Monitor> halves{{"VelkorOnceLeft", {{0, 0}, {640, 800}}},
                                    {"VelkorTwiceRight", {{640, 0}, {640, 800}}, true}};
  for (const Scale& row : {
           Scale{"96 dpi", 96, "", 1, {}},
           Scale{"Xft.dpi 144", 144, "", 1.5, {}, "", true, true},
           Scale{"Xft.dpi 192", 192, "", 2, {}},
           Scale{"Xft.dpi 240", 240, "", 2.5, {}},
           Scale{"QT_SCALE_FACTOR 2", 96, "2", 2, {}, "", false, true},
           Scale{"Xft.dpi 144 on a monitor at an offset", 144, "", 1.5, offset, "", false, true},
           // Each monitor its own factor, a panel on each.
           Scale{"QT_SCREEN_SCALE_FACTORS 1 and 2", 96, "", 2, halves, "VelkorOnceLeft=1;VelkorTwiceRight=2"},
       }) {
    SCOPED_TRACE(row.name);
    for (size_t i = 0; i < row.monitors.size(); ++i) {
      const Monitor& m = row.monitors[i];
      runTool({"xrandr", "--setmonitor", (m.primary ? "*" : "") + m.name, monitorGeometry(m.root),
               i == 0 ? "screen" : "none"});
    }
    const Rect monitor = row.monitors.empty() ? Rect{{0, 0}, {1280, 800}} : row.monitors.back().root;
    const bool mirrored = *row.screenFactors;
    runTool({"sh", "-c", "echo 'Xft.dpi: " + std::to_string(row.dpi) + "' | xrdb -merge"});
    pointTo(middleOf(monitor));
    // The work area as the program reads it, on that monitor.
    Rect visible = monitor;
    {
      X11Screens screens(connect());
      ASSERT_TRUE(waitForTools([&] {
        for (const Screen& s : screens.screens()) {
          const Rect server = screens.space().toServer(s.visibleFrame);
          if (wholly(server, monitor) && server.width() * 2 > monitor.width()) {
            visible = server;
            return s.bounds == monitor;
          }
        }
        return false;
      })) << runTool({"xrandr", "--listmonitors"});
    }

    SwivaneProcess swivane(VELKOR_SWIVANE);
    swivane.writeSettings(std::string(R"({)") + (mirrored ? R"("displayID": "__all__", )" : "") +
                          R"("switcherProfiles": [
      {"id": "strip", "modifiers": ["command"], "key": "tab", "layout": "default"},
      {"id": "list", "modifiers": ["control"], "key": "tab", "layout": "windows"}]})");
    std::vector<std::string> environment;
    if (*row.factor) environment.push_back(std::string("QT_SCALE_FACTOR=") + row.factor);
    if (*row.screenFactors) environment.push_back(std::string("QT_SCREEN_SCALE_FACTORS=") + row.screenFactors);
    std::vector<std::string> arguments{"--diagnostics"};
    if (row.windows) arguments.push_back("--settings");
    ASSERT_TRUE(swivane.start(arguments, environment));
    ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
    const std::string where = ", visible frame " + text(visible);

    // The settings window: whole on the monitor with the manager's frame,
    // centred across, drawn up to its right edge; the profile list it opens,
    // the profile editor and the gestures dialog whole and centred there too,
    // their buttons drawn, however small the monitor (the small offset one is
    // 480 x 400 of the toolkit's pixels): what does not fit scrolls.
    auto centredWhole = [&](const Rect& client, const Rect& frame) {
      return wholly(frame, visible) && wholly(client, visible) &&
             std::abs(middleOf(client).x - middleOf(visible).x) <= 3 &&
             std::abs(middleOf(frame).y - middleOf(visible).y) <= kFrame;
    };
    // Something drawn in the lowest row of the dialog's buttons, at its right
    // where the default one is.
    auto buttonsDrawn = [&](const Rect& client) {
      const QImage image = rootGrab();
      const QRgb background = image.pixel(int(client.minX()) + 3, int(client.minY()) + 3);
      int drawn = 0;
      for (int y = int(client.maxY() - 40 * row.ratio); y < int(client.maxY()) - 3; ++y)
        for (int x = int(client.maxX() - 100 * row.ratio); x < int(client.maxX()) - 3; ++x)
          drawn += image.valid(x, y) && image.pixel(x, y) != background;
      return drawn > 100 * row.ratio;
    };
    if (row.windows) {
      uint32_t settings = 0;
      ASSERT_TRUE(waitForTools([&] { return (settings = windowNamed("Velkor Settings")) != 0; }, 5000ms));
      std::optional<Rect> client, frame;
      double edge = 0;
      EXPECT_TRUE(waitForTools([&] {
        client = clientRect(settings);
        frame = panelRect(topLevelOf(settings));
        return client && frame && wholly(*client, visible) && wholly(*frame, visible) &&
               std::abs(middleOf(*client).x - middleOf(visible).x) <= 3 &&
               std::abs(middleOf(*frame).y - middleOf(visible).y) <= kFrame && (edge = rightEdgeDrawn(*client)) > 0.9;
      })) << "settings window at "
          << describe(client) << " in a frame at " << describe(frame) << where << "; its right edge drawn in "
          << int(edge * 100) << "% of its height";
      const uint32_t list = openProfileList(settings, row.ratio);
      ASSERT_NE(list, 0u) << "no profile list";
      // Still whole on the monitor in the Profiles tab's size.
      client = clientRect(settings);
      frame = panelRect(topLevelOf(settings));
      EXPECT_TRUE(client && frame && wholly(*client, visible) && wholly(*frame, visible))
          << "settings window on its Profiles tab at " << describe(client) << " in a frame at " << describe(frame)
          << where;
      EXPECT_TRUE(waitForTools([&] {
        client = clientRect(list);
        frame = panelRect(topLevelOf(list));
        return client && frame && centredWhole(*client, *frame) && buttonsDrawn(*client);
      })) << "profile list at "
          << describe(client) << " in a frame at " << describe(frame) << where;
      // A dialog whole and centred on the monitor, its buttons and right edge drawn.
      auto expectWholeDialog = [&](uint32_t dialog, const char* what) {
        EXPECT_TRUE(waitForTools([&] {
          client = clientRect(dialog);
          frame = panelRect(topLevelOf(dialog));
          return client && frame && centredWhole(*client, *frame) && buttonsDrawn(*client) &&
                 (edge = rightEdgeDrawn(*client)) > 0.9;
        })) << what
            << " at " << describe(client) << " in a frame at " << describe(frame) << where
            << "; its right edge drawn in " << int(edge * 100) << "% of its height";
      };
      const uint32_t editor = openProfileEditor();
      ASSERT_NE(editor, 0u) << "no profile editor";
      expectWholeDialog(editor, "profile editor");
      ASSERT_NO_FATAL_FAILURE(closeProfileWindows(KeepSettings::yes));
      // "Gestures…" beside "Manage Profiles…", which kept the focus.
      runTool({"xdotool", "key", "Tab", "space"});
      uint32_t gestures = 0;
      ASSERT_TRUE(waitForTools([&] { return (gestures = windowNamed("Gestures")) != 0; }, 5000ms))
          << "no gestures dialog";
      expectWholeDialog(gestures, "gestures dialog");
      runTool({"xdotool", "key", "Escape"});
      ASSERT_TRUE(waitForTools([&] { return windowNamed("Gestures") == 0; })) << "the gestures dialog stayed";
      runTool({"wmctrl", "-c", "Velkor Settings"});
      ASSERT_TRUE(waitForTools([&] { return windowNamed("Velkor Settings") == 0; }));
      pointTo(Point{middleOf(monitor).x + 1, middleOf(monitor).y});
      pointTo(middleOf(monitor));
    }
    ASSERT_TRUE(swivane.waitReady()) << swivane.errorsUntil("\n", 200ms);

    auto mapped = [&] {
      std::vector<Rect> out;
      for (uint32_t w : mappedOverrideRedirectWindowsOf(swivane.pid()))
        if (auto r = shownRect(w)) out.push_back(*r);
      return out;
    };
    auto shownPanel = [&]() -> std::optional<Rect> {
      std::optional<Rect> largest;
      for (const Rect& r : mapped())
        if (!largest || r.width() * r.height() > largest->width() * largest->height()) largest = r;
      return largest;
    };
    // Centred both ways once the whole list is in: the window keeps the top
    // of its first draw, of the list still loading, which must be as high.
    auto centredOn = [&](const Rect& panel, const Rect& frame) {
      const Point p = middleOf(panel), m = middleOf(frame);
      return wholly(panel, frame) && std::abs(p.x - m.x) <= 2 && std::abs(p.y - m.y) <= 2;
    };
    auto centred = [&](const Rect& panel) { return centredOn(panel, visible); };
    std::string shown;
    // With a panel on each monitor: the one on the pointer's monitor, the
    // other on its own.
    auto onEach = [&](std::optional<Rect>& panel) {
      const std::vector<Rect> all = mapped();
      shown.clear();
      for (const Rect& r : all) shown += " " + text(r);
      panel.reset();
      for (const Monitor& m : row.monitors) {
        const auto it = std::find_if(all.begin(), all.end(), [&](const Rect& r) { return wholly(r, m.root); });
        if (it == all.end() || !centredOn(*it, m.root == monitor ? visible : m.root)) return false;
        if (m.root == monitor) panel = *it;
      }
      return all.size() == row.monitors.size();
    };
    ASSERT_TRUE(activate(one->window()));
    for (const char* modifier : {"alt", "ctrl"}) {
      SCOPED_TRACE(modifier);
      const size_t listed = swivane.completedSessions();
      ASSERT_TRUE(swivane.openSessionWith(modifier)) << "no panel";
      // The whole list drawn: its redraw is asked for before the first
      // answer and done before the second.
      EXPECT_TRUE(swivane.waitSessionComplete(listed));
      ASSERT_TRUE(swivane.sync());
      ASSERT_TRUE(swivane.sync());
      std::optional<Rect> panel;
      if (mirrored)
        EXPECT_TRUE(waitForTools([&] { return onEach(panel); }, 3000ms))
            << "panels at" << shown << ", monitors " << text(row.monitors.front().root) << " and " << text(monitor);
      else
        EXPECT_TRUE(waitForTools([&] { return (panel = shownPanel()) && centred(*panel); }, 3000ms))
            << "panel at " << describe(panel) << where;
      if (panel && row.ratio == 1 && row.monitors.empty())
        unscaledWidth = std::min(unscaledWidth.value_or(panel->width()), panel->width());
      if (panel && row.ratio == 1 && row.monitors.empty()) unscaled[modifier] = panel->size;
      // Never wider than the screen less 40 of the toolkit's pixels.
      if (const auto at = unscaled.find(modifier); panel && row.monitors.empty() && at != unscaled.end())
        EXPECT_TRUE(
            std::abs(panel->width() - std::min(at->second.width * row.ratio, visible.width() - 40 * row.ratio)) <= 3 &&
            std::abs(panel->height() - at->second.height * row.ratio) <= 3)
            << "panel at " << describe(panel) << ", at 96 dpi " << at->second.width << "x" << at->second.height;
      if (panel && unscaledWidth && !mirrored)
        EXPECT_GE(panel->width(), *unscaledWidth * row.ratio * 0.97)
            << "panel at " << describe(panel) << ", unscaled at least " << *unscaledWidth << " wide";
      if (panel)
        std::fprintf(stderr, "[scales] %s %s: panel %s, %.1f px below the middle of %s\n", row.name, modifier,
                     text(*panel).c_str(), middleOf(*panel).y - middleOf(visible).y, text(visible).c_str());
      // At twice the scale the panel is drawn at the device's resolution:
      // its text and icon edges step between neighbouring device pixels,
      // not only every second one.
      // With every application in view (the panel narrower than the screen
      // allows), the strip's first icon whole inside the panel, as wide as
      // high, once it is read.
      if (panel && std::string(modifier) == "alt" && panel->width() < visible.width() - 40 * row.ratio - 3) {
        int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
        EXPECT_TRUE(waitForTools(
            [&] {
              const QImage image = rootGrab();
              left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
              for (int y = int(panel->minY()); y < int(panel->maxY()); ++y)
                for (int x = int(panel->minX()); x < int(panel->maxX()); ++x) {
                  if (!image.valid(x, y)) continue;
                  const QRgb c = image.pixel(x, y);
                  if (std::abs(qRed(c) - 0x20) > 8 || std::abs(qGreen(c) - 0xc0) > 8 || std::abs(qBlue(c) - 0x40) > 8)
                    continue;
                  left = std::min(left, x), right = std::max(right, x);
                  top = std::min(top, y), bottom = std::max(bottom, y);
                }
              return right >= 0 && left > panel->minX() + 12 * row.ratio && right - left > 50 * row.ratio &&
                     std::abs((right - left) - (bottom - top)) <= 3;
            },
            3000ms))
            << "first icon in " << left << ".." << right << " x " << top << ".." << bottom << ", panel at "
            << text(*panel);
      }
      if (panel && row.ratio == 2) {
        const auto [within, across] = stepsWithinAndAcross(rootGrab(), *panel, 2);
        EXPECT_GT(across, 50) << "panel at " << text(*panel) << " shows little";
        EXPECT_GE(within * 4, across) << "panel at " << text(*panel) << ": " << within << " steps within pairs of "
                                      << "device pixels, " << across << " across: a picture enlarged";
      }
      // The large preview of the selected window: whole on the monitor's
      // visible frame and centred on it.
      if (std::string(modifier) == "alt" && !mirrored) {
        pressKey("space");
        std::optional<Rect> preview;
        EXPECT_TRUE(waitForTools(
            [&] {
              const std::vector<Rect> all = mapped();
              if (all.size() != 2) return false;
              preview = shownPanel();
              const Point p = middleOf(*preview), m = middleOf(visible);
              return wholly(*preview, visible) && std::abs(p.x - m.x) <= 2 && std::abs(p.y - m.y) <= 2;
            },
            5000ms))
            << "large preview at " << describe(preview) << where;
        pressKey("space");
        ASSERT_TRUE(swivane.sync());
      }
      pressKey("Escape");
      releaseKey(modifier);
      ASSERT_TRUE(swivane.sync());
      ASSERT_TRUE(waitForTools([&] { return !swivane.panelShown(); })) << "the panel stayed";
    }

    // Seventeen applications: the strip scrolls inside the panel, which
    // stays whole and centred; the last one (its icon in a colour of its own,
    // out of view at first) comes into view when it is selected.
    if (row.manyApplications) {
      std::vector<std::unique_ptr<TestClient>> more;
      for (int i = 0; i < 14; ++i) {
        std::vector<std::string> args{"--window",
                                      "--title",
                                      "Many " + std::to_string(i),
                                      "--class",
                                      "many" + std::to_string(i) + ".Many" + std::to_string(i),
                                      "--geometry",
                                      std::to_string(40 + 30 * i) + "," + std::to_string(40 + 20 * i) + ",200,120"};
        if (i == 0) args.insert(args.end(), {"--icon", "ffe0207f"});
        more.push_back(TestClient::start(args));
        ASSERT_TRUE(more.back());
      }
      for (size_t i = 1; i < more.size(); ++i) ASSERT_TRUE(activate(more[i]->window()));
      for (const auto* c : {three.get(), two.get(), one.get()}) ASSERT_TRUE(activate(c->window()));
      ASSERT_TRUE(swivane.sync());
      auto coloured = [&](const Rect& panel) {
        const QImage image = rootGrab();
        int n = 0;
        for (int y = int(panel.minY()); y < int(panel.maxY()); ++y)
          for (int x = int(panel.minX()); x < int(panel.maxX()); ++x)
            if (image.valid(x, y)) {
              const QRgb c = image.pixel(x, y);
              n += std::abs(qRed(c) - 0xe0) <= 6 && std::abs(qGreen(c) - 0x20) <= 6 && std::abs(qBlue(c) - 0x7f) <= 6;
            }
        return n;
      };
      const size_t listed = swivane.completedSessions();
      ASSERT_TRUE(swivane.openSession()) << "no panel";
      EXPECT_TRUE(swivane.waitSessionComplete(listed));
      ASSERT_TRUE(swivane.sync());
      ASSERT_TRUE(swivane.sync());
      std::optional<Rect> panel;
      int before = -1, after = -1;
      EXPECT_TRUE(waitForTools([&] { return (panel = shownPanel()) && centred(*panel); }, 3000ms))
          << "panel of seventeen applications at " << describe(panel) << where;
      if (panel) before = coloured(*panel);
      for (int i = 0; i < 15; ++i) pressKey("Tab");
      ASSERT_TRUE(swivane.sync());
      EXPECT_TRUE(waitForTools(
          [&] { return (panel = shownPanel()) && centred(*panel) && (after = coloured(*panel)) > 100; }, 3000ms))
          << "panel of seventeen applications at " << describe(panel) << where << "; the last one's icon in " << after
          << " pixels selected, " << before << " at first";
      EXPECT_EQ(before, 0) << "the strip showed all seventeen applications at first";
      std::fprintf(stderr, "[scales] %s, seventeen applications: panel %s, the last icon in %d pixels, %d at first\n",
                   row.name, describe(panel).c_str(), after, before);
      pressKey("Escape");
      releaseKey("alt");
      ASSERT_TRUE(swivane.sync());
      ASSERT_TRUE(waitForTools([&] { return !swivane.panelShown(); })) << "the panel stayed";
    }

    // The browser-tab picker of the browser host, which scales as the
    // program does: whole on the pointer's monitor and centred across it.
    if (row.windows) {
      std::vector<std::string> scaled;
      if (*row.factor) scaled.push_back(std::string("QT_SCALE_FACTOR=") + row.factor);
      auto extension = startTabPicker(swivane.home(), "", scaled);
      ASSERT_TRUE(extension);
      uint32_t picker = 0;
      EXPECT_TRUE(waitForTools([&] { return (picker = windowNamed("Browser Tabs")) != 0; }, 10000ms)) << "no picker";
      std::optional<Rect> client, frame;
      if (picker)
        EXPECT_TRUE(waitForTools([&] {
          client = clientRect(picker);
          frame = panelRect(topLevelOf(picker));
          return client && frame && wholly(*frame, visible) &&
                 std::abs(middleOf(*client).x - middleOf(visible).x) <= 3 &&
                 std::abs(middleOf(*frame).y - middleOf(visible).y) <= kFrame;
        })) << "picker at "
            << describe(client) << " in a frame at " << describe(frame) << where;
      runTool({"wmctrl", "-c", "Browser Tabs"});
      CommunicateOptions ending;
      ending.timeout = 10s;
      EXPECT_TRUE(extension->communicate({}, ending).ok());
    }

    // The sidebar: its margin from the monitor's edge is 10 of the toolkit's
    // pixels.
    const fs::path preferences = swivane.home() / "config" / "Swivane" / "local.swivane.app.json";
    replacePreferences(preferences, R"({"sidebarMode": "always"})");
    std::optional<Rect> sidebar;
    auto placed = [&] {
      sidebar = shownPanel();
      if (!sidebar || !wholly(*sidebar, visible)) return false;
      const double margin = std::min(sidebar->minX() - visible.minX(), visible.maxX() - sidebar->maxX());
      return std::abs(middleOf(*sidebar).y - middleOf(visible).y) <= 2 && std::abs(margin - 10 * row.ratio) <= 2;
    };
    EXPECT_TRUE(waitForTools(placed, 5000ms))
        << "sidebar at " << describe(sidebar) << ", visible frame " << text(visible);
    EXPECT_TRUE(swivane.stop().ok());
    for (const Monitor& m : row.monitors) runTool({"xrandr", "--delmonitor", m.name});
  }
  runTool({"sh", "-c", "echo 'Xft.dpi: 96' | xrdb -merge"});
}

}  // namespace
}  // namespace velkor
