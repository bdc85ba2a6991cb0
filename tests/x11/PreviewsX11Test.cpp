// Images on the real display: window captures against ImageMagick's own
// grab, and the real program's panel with application icons, live
// thumbnails and its glass over a white window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "foundation/Files.h"
#include "harness/XTestDisplay.h"
#include "platform/ImageScaling.h"
#include "platform/x11/X11WindowCapture.h"
#include "platform/x11/X11WindowIcons.h"
#include "platform/x11/XClientPidIndex.h"
#include "previews/PreviewMatcher.h"
#include "x11/X11TestSettingsManager.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(int x, int y) const {
    const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

// A binary PPM (P6, maxval 255) as ImageMagick writes it.
std::optional<Picture> readPpm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Picture picture;
  in >> magic >> picture.width >> picture.height >> maxval;
  if (magic != "P6" || maxval != 255 || picture.width <= 0 || picture.height <= 0) return std::nullopt;
  in.get();
  picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
  in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
  if (!in) return std::nullopt;
  return picture;
}

// ImageMagick's grab of a window (or "root"), resized exactly when asked; on
// another display when one is named.
std::optional<Picture> import(const std::string& window, const std::string& resize = {},
                              const std::string& display = {}) {
  const auto path = std::filesystem::temp_directory_path() / ("velkor-import-" + std::to_string(::getpid()) + ".ppm");
  std::vector<std::string> argv = {"import", "-window", window, "-depth", "8"};
  if (!display.empty()) argv.insert(argv.end(), {"-display", display});
  if (!resize.empty()) argv.insert(argv.end(), {"-filter", "Box", "-resize", resize + "!"});
  argv.push_back(path.string());
  runTool(argv);
  auto picture = readPpm(path);
  std::filesystem::remove(path);
  return picture;
}

std::string hexColour(uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "%06x", rgb);
  return text;
}

std::string hex(uint32_t window) {
  std::ostringstream out;
  out << "0x" << std::hex << window;
  return out.str();
}

// Our capture of `window` beside ImageMagick's grab, at full size and at the
// thumbnail size a 600 x 400 window gets; each capture's way is checked too.
void expectCapturesMatchImageMagick(X11WindowCapture& capture, uint32_t window, const std::string& display,
                                    X11WindowCapture::Transfer transfer) {
  const auto fit = PreviewPixelSize::fit({600, 400}, 360, 300);
  ASSERT_TRUE(fit);
  struct Case {
    uint32_t width, height;
  };
  for (const Case c : {Case{600, 400}, Case{uint32_t(fit->width), uint32_t(fit->height)}}) {
    auto captured = capture.capture(window, {double(c.width), double(c.height)});
    ASSERT_TRUE(captured) << static_cast<int>(captured.error());
    EXPECT_EQ(capture.lastTransfer(), transfer);
    const CapturedImage ours = scaleTo(captured.value(), c.width, c.height);
    auto reference =
        import(hex(window), c.width == 600 ? "" : std::to_string(c.width) + "x" + std::to_string(c.height), display);
    ASSERT_TRUE(reference);
    ASSERT_EQ(reference->width, int(c.width));
    ASSERT_EQ(reference->height, int(c.height));
    int differing = 0;
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x) {
        const uint8_t* p = ours.rgba.data() + (size_t{y} * c.width + x) * 4;
        const uint32_t mine = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        if (mine != reference->at(int(x), int(y))) ++differing;
      }
    EXPECT_EQ(differing, 0) << c.width << "x" << c.height;
    EXPECT_EQ(reference->at(int(c.width / 2), int(c.height / 2)), 0x2a7fd4u);
  }
}

// Our shared-memory segments as the kernel lists them: their mode bits
// (permissions plus "marked for removal", 01000).
std::vector<unsigned> ownSharedMemoryModes() {
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line);  // the column names
  std::vector<unsigned> modes;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long key = 0, shmid = 0, size = 0, cpid = 0;
    std::string perms;
    fields >> key >> shmid >> perms >> size >> cpid;
    if (fields && cpid == ::getpid()) modes.push_back(static_cast<unsigned>(std::stoul(perms, nullptr, 8)));
  }
  return modes;
}

TEST(PreviewsX11, CapturesMatchImageMagicksGrabAtTwoSizes) {
  auto client =
      TestClient::start({"--window", "--title", "Solid", "--background", "2a7fd4", "--geometry", "100,100,600,400"});
  ASSERT_TRUE(client);
  // Xvfb offers MIT-SHM: the pixels come through our segment.
  X11WindowCapture capture(connect());
  expectCapturesMatchImageMagick(capture, client->window(), "", X11WindowCapture::Transfer::sharedMemory);
  EXPECT_FALSE(capture.sharedMemoryUnusable());
}

// Nobody else may read what we capture, and nothing is left behind: the one
// segment is owner-only, marked for removal while both sides still use it
// (so a crash frees it), and gone once the capture object is.
TEST(PreviewsX11, TheSharedSegmentIsOwnerOnlyRemovedAtOnceAndGoneAfterwards) {
  auto client =
      TestClient::start({"--window", "--title", "Solid", "--background", "2a7fd4", "--geometry", "100,100,600,400"});
  ASSERT_TRUE(client);
  auto connection = connect();
  const auto before = ownSharedMemoryModes();
  {
    X11WindowCapture capture(connection);
    for (Size size : {Size{600, 400}, Size{360, 240}, Size{120, 80}})
      ASSERT_TRUE(capture.capture(client->window(), size));
    ASSERT_EQ(capture.lastTransfer(), X11WindowCapture::Transfer::sharedMemory);
    const auto during = ownSharedMemoryModes();
    ASSERT_EQ(during.size(), before.size() + 1) << "one segment serves every capture";
    const unsigned mode = during.back();
    EXPECT_EQ(mode & 0777u, 0600u) << std::oct << mode;
    EXPECT_TRUE(mode & 01000u) << "not marked for removal: " << std::oct << mode;
  }
  // The server has detached it once it has handled what we sent before.
  ASSERT_TRUE(connection->sync(connection->defaultDeadline()));
  EXPECT_EQ(ownSharedMemoryModes().size(), before.size());
}

// A server without MIT-SHM, and one that cannot see our memory (another IPC
// namespace, as a server on another host): the socket serves the same pixels,
// and a segment the server refused is not left attached on our side.
TEST(PreviewsX11, CapturesComeOverTheSocketWhenTheServerLacksOrRefusesSharedMemory) {
  struct Server {
    const char* what;
    std::vector<std::string> wrapper, arguments;
  };
  const Server servers[] = {{"without MIT-SHM", {}, {"-extension", "MIT-SHM"}},
                            {"in an IPC namespace of its own", {"unshare", "--ipc"}, {}}};
  for (const Server& server : servers) {
    SCOPED_TRACE(server.what);
    // A namespace of its own needs the right to make one.
    if (!server.wrapper.empty() && std::system("unshare --ipc true >/dev/null 2>&1") != 0) {
      std::fprintf(stderr, "note: no server %s here (unshare --ipc is not allowed)\n", server.what);
      continue;
    }
    xharness::XDisplayOptions options;
    options.serverWrapper = server.wrapper;
    options.serverArguments = server.arguments;
    auto display = xharness::XTestDisplay::start(options);
    ASSERT_TRUE(display) << display.error();
    const std::string name = (*display)->name();
    auto client = xharness::startClient(
        {"--window", "--title", "Solid", "--background", "2a7fd4", "--geometry", "100,100,600,400"}, name);
    ASSERT_TRUE(client) << client.error();
    ASSERT_TRUE(xharness::pollUntil([&] { return xharness::managed(name, client->windows); }, 5000ms));
    auto connection = XConnection::open(name.c_str());
    ASSERT_TRUE(connection);
    const auto before = ownSharedMemoryModes();
    X11WindowCapture capture(connection.value());
    expectCapturesMatchImageMagick(capture, client->windows.front(), name, X11WindowCapture::Transfer::socket);
    EXPECT_TRUE(capture.sharedMemoryUnusable());
    EXPECT_EQ(ownSharedMemoryModes().size(), before.size());
  }
}

TEST(PreviewsX11, WindowIconsAreReadAtTheBestSize) {
  auto client = TestClient::start({"--window", "--icon", "ffe0207f"});
  ASSERT_TRUE(client);
  X11WindowIcons icons(connect());
  auto icon = icons.icon(client->window(), 40);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 48u) << "the smallest at least as large as asked";
  EXPECT_EQ((std::vector<uint8_t>(icon->rgba.begin(), icon->rgba.begin() + 4)),
            (std::vector<uint8_t>{0xe0, 0x20, 0x7f, 0xff}));
  EXPECT_EQ(icons.icon(client->window(), 500)->width, 64u) << "else the largest";
}

// An application's icon is its frontmost window's. (Openbox gives a window
// without one a placeholder, so every managed window has one here.)
TEST(PreviewsX11, AnApplicationsIconIsItsFrontmostWindows) {
  auto client = TestClient::start(
      {"--window", "--title", "Pink", "--icon", "ffe0207f", "--window", "--title", "Green", "--icon", "ff30c040"});
  ASSERT_TRUE(client);
  auto x = connect();
  ASSERT_TRUE(x);
  X11WindowIcons icons(x, std::make_shared<XClientPidIndex>(x));
  auto firstPixel = [&] {
    auto icon = icons.iconOfProcess(client->pid(), 48);
    return icon ? std::vector<uint8_t>(icon->rgba.begin(), icon->rgba.begin() + 4) : std::vector<uint8_t>{};
  };
  for (int front : {1, 0}) {
    ASSERT_TRUE(activate(client->window(front)));
    EXPECT_EQ(firstPixel(), front == 1 ? (std::vector<uint8_t>{0x30, 0xc0, 0x40, 0xff})
                                       : (std::vector<uint8_t>{0xe0, 0x20, 0x7f, 0xff}));
  }
  EXPECT_FALSE(icons.iconOfProcess(::getpid(), 48)) << "a process without windows";
  EXPECT_FALSE(X11WindowIcons(x).iconOfProcess(client->pid(), 48)) << "nothing to find windows with";
}

int countColour(const Picture& picture, const Rect& area, uint32_t rgb) {
  int count = 0;
  for (int y = int(area.minY()); y < int(area.maxY()); ++y)
    for (int x = int(area.minX()); x < int(area.maxX()); ++x)
      if (picture.at(x, y) == rgb) ++count;
  return count;
}

// The bounding box of `rgb`'s pixels inside `area`; none without any.
std::optional<Rect> boundsOfColour(const Picture& picture, const Rect& area, uint32_t rgb) {
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  for (int y = int(area.minY()); y < int(area.maxY()); ++y)
    for (int x = int(area.minX()); x < int(area.maxX()); ++x)
      if (picture.at(x, y) == rgb) {
        left = std::min(left, x), top = std::min(top, y);
        right = std::max(right, x), bottom = std::max(bottom, y);
      }
  if (right < 0) return std::nullopt;
  return Rect{{double(left), double(top)}, {double(right - left + 1), double(bottom - top + 1)}};
}

// The colour most of `area` has.
uint32_t commonColour(const Picture& picture, const Rect& area) {
  std::map<uint32_t, int> counts;
  for (int y = int(area.minY()); y < int(area.maxY()); ++y)
    for (int x = int(area.minX()); x < int(area.maxX()); ++x) ++counts[picture.at(x, y)];
  return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

int colourDistance(uint32_t a, uint32_t b) {
  return std::max({std::abs(int(a >> 16) - int(b >> 16)), std::abs(int(a >> 8 & 0xff) - int(b >> 8 & 0xff)),
                   std::abs(int(a & 0xff) - int(b & 0xff))});
}

// Whether `area` holds a 5 x 5 block of one colour other than those
// `excluded`: a number badge's disc does, text does not (its strokes are
// thinner).
bool holdsBlockOtherThan(const Picture& picture, const Rect& area, const std::vector<uint32_t>& excluded) {
  for (int y = int(area.minY()); y + 5 <= int(area.maxY()); ++y)
    for (int x = int(area.minX()); x + 5 <= int(area.maxX()); ++x) {
      const uint32_t first = picture.at(x, y);
      bool same = std::none_of(excluded.begin(), excluded.end(),
                               [&](uint32_t colour) { return colourDistance(first, colour) < 6; });
      for (int dy = 0; dy < 5 && same; ++dy)
        for (int dx = 0; dx < 5 && same; ++dx) same = picture.at(x + dx, y + dy) == first;
      if (same) return true;
    }
  return false;
}

// The first and last columns of `area` with a pixel well apart from
// `background`: the text's extent.
std::pair<int, int> textColumns(const Picture& picture, const Rect& area, uint32_t background) {
  int first = -1, last = -1;
  for (int x = int(area.minX()); x < int(area.maxX()); ++x)
    for (int y = int(area.minY()); y < int(area.maxY()); ++y)
      if (colourDistance(picture.at(x, y), background) > 0x30) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

// The panel's rectangle in root coordinates (top-left).
std::optional<Rect> windowRect(uint32_t window) {
  const std::string info = runTool({"xwininfo", "-id", hex(window)});
  auto field = [&](const std::string& name) -> std::optional<int> {
    auto at = info.find(name);
    if (at == std::string::npos) return std::nullopt;
    return std::stoi(info.substr(at + name.size()));
  };
  auto x = field("Absolute upper-left X:"), y = field("Absolute upper-left Y:"), w = field("Width:"),
       h = field("Height:");
  if (!x || !y || !w || !h) return std::nullopt;
  return Rect{{double(*x), double(*y)}, {double(*w), double(*h)}};
}

TEST(PreviewsX11, ThePanelShowsApplicationIconsLiveThumbnailsGlassEverywhereAndTheLargePreview) {
  // "Paper": one big white window behind the panel. "Colours": two blue
  // windows out of the panel's way; it is the previous application, so a
  // session selects and expands it and its tray shows their thumbnails.
  // Both named at length, with the names shown under the icons.
  const std::string colourClass = "colours.Intercontinental_ballistic_colour_reconciliation";
  const std::string paperClass = "paper.Chromium Web Browser Paper Edition";
  auto colours = TestClient::start(
      {"--window",     "--title",    "Blue one",    "--class",  colourClass,  "--background",    "2080e0",  "--icon",
       "ffe0207f",     "--geometry", "0,0,240,160", "--window", "--title",    "Blue two",        "--class", colourClass,
       "--background", "2080e0",     "--icon",      "ffe0207f", "--geometry", "1000,600,240,160"});
  auto paper = TestClient::start(
      {"--window", "--title", "Paper", "--class", paperClass, "--icon", "ff30c040", "--geometry", "100,60,1080,680"});
  ASSERT_TRUE(colours && paper);
  ASSERT_TRUE(activate(colours->window(1)));
  ASSERT_TRUE(activate(colours->window(0)));
  ASSERT_TRUE(activate(paper->window()));

  SwivaneProcess swivane(VELKOR_SWIVANE);
  swivane.writeSettings(R"({"showAppLabels": true})");
  ASSERT_TRUE(swivane.start({"--show-switcher", "--diagnostics"}));
  // The launch actions run before the first answer to the sync request.
  ASSERT_TRUE(swivane.waitStarted());
  // Shown by the launch action; its map may reach the server after the
  // first answer, on a busy machine.
  ASSERT_TRUE(waitUntil([&] { return swivane.panelShown(); }, 3000ms)) << swivane.errorsUntil("\n", 200ms);
  // The space bar's large preview is a plugin feature.
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  const uint32_t panel = swivane.mappedWindows().front();

  std::optional<Picture> shot;
  std::optional<Rect> area;
  // Icons are read in the background and thumbnails come with the next pass.
  const bool complete = waitUntil(
      [&] {
        area = windowRect(panel);
        shot = import("root");
        return area && shot && countColour(*shot, *area, 0xe0207f) > 400 && countColour(*shot, *area, 0x30c040) > 400 &&
               countColour(*shot, *area, 0x2080e0) > 2000;
      },
      8000ms);
  ASSERT_TRUE(area && shot);
  if (!complete) {
    const auto out = std::filesystem::path(VELKOR_BINARY_DIR) / "previews-panel.ppm";
    runTool({"import", "-window", "root", out.string()});
    FAIL() << "icons or thumbnails missing (screenshot " << out << "): icon pixels "
           << countColour(*shot, *area, 0xe0207f) << " and " << countColour(*shot, *area, 0x30c040)
           << ", thumbnail pixels " << countColour(*shot, *area, 0x2080e0) << "; " << swivane.errorsUntil("\n", 200ms);
  }

  // The glass: nothing shows through anywhere inside the outline (away from
  // the rounded corners): with a compositor a hole shows the white window,
  // without one (as here) its transparent pixels come out black. Text strokes
  // are thinner than 3 x 3 and nothing drawn is pure black.
  const int corner = 22;
  int whiteBlocks = 0, blackBlocks = 0;
  for (int y = int(area->minY()); y + 3 <= int(area->maxY()); ++y)
    for (int x = int(area->minX()); x + 3 <= int(area->maxX()); ++x) {
      const bool nearCorner = (x - area->minX() < corner || area->maxX() - x < corner + 3) &&
                              (y - area->minY() < corner || area->maxY() - y < corner + 3);
      if (nearCorner) continue;
      bool white = true, black = true;
      for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx) {
          const uint32_t pixel = shot->at(x + dx, y + dy);
          white = white && pixel == 0xffffff;
          black = black && pixel == 0;
        }
      if (white) ++whiteBlocks;
      if (black) ++blackBlocks;
    }
  EXPECT_EQ(whiteBlocks, 0) << "the white window shows through the panel";
  EXPECT_EQ(blackBlocks, 0) << "transparent holes in the panel's glass";

  // The names under the icons, both longer than their cells: each is cut
  // short inside its own cell, and the number badge sits on the icon's
  // corner, covering neither name's start. The cell reaches 9 points left of
  // its icon and 9 right of it; the name's band is the 18 points under the
  // icon, 2 points down.
  int badges = 0;
  for (const uint32_t icon : {0xe0207fu, 0x30c040u}) {
    SCOPED_TRACE(hexColour(icon));
    auto drawn = boundsOfColour(*shot, *area, icon);
    ASSERT_TRUE(drawn);
    ASSERT_EQ(drawn->width(), 114) << "the icon at its size";
    const Rect cell{{drawn->minX() - 9, drawn->minY()}, {132, drawn->height() + 22}};
    const Rect band{{cell.minX(), drawn->maxY() + 2}, {cell.width(), 18}};
    const uint32_t background = commonColour(*shot, band);
    const auto [first, last] = textColumns(*shot, band, background);
    EXPECT_GE(first, cell.minX() + 5) << "the name starts left of its cell";
    EXPECT_LT(first, cell.minX() + 12) << "the long name does not start at its cell's left";
    EXPECT_LE(last, cell.minX() + 127) << "the name runs past its cell";
    EXPECT_FALSE(holdsBlockOtherThan(*shot, band, {background})) << "a badge covers the name";
    badges += holdsBlockOtherThan(*shot, Rect{{cell.minX() + 5, drawn->maxY() - 19}, {19, 19}}, {background, icon});
  }
  EXPECT_GE(badges, 1) << "no number badge on an icon's corner";
  {
    const auto out = std::filesystem::path(VELKOR_BINARY_DIR) / "panel-images";
    std::filesystem::create_directories(out);
    runTool({VELKOR_SCREEN_GRAB, (out / "x11-apps-long-names.png").string()});
  }

  // The space bar: the large preview of the selected window (a blue one,
  // 240 x 160, shown twice as large) in a second, click-through panel.
  const Rect screen{{0, 0}, {double(shot->width), double(shot->height)}};
  const int blueBefore = countColour(*shot, screen, 0x2080e0);
  runTool({"xdotool", "key", "space"});
  const bool shown = waitUntil(
      [&] {
        shot = import("root");
        return swivane.mappedWindows().size() == 2 && shot &&
               countColour(*shot, screen, 0x2080e0) > blueBefore + 480 * 320 * 3 / 4;
      },
      6000ms);
  EXPECT_TRUE(shown) << "no large preview: " << swivane.mappedWindows().size() << " windows, blue pixels "
                     << (shot ? countColour(*shot, screen, 0x2080e0) : -1) << " (before " << blueBefore << ")";
  runTool({"xdotool", "key", "space"});
  EXPECT_TRUE(swivane.sync() && swivane.mappedWindows().size() == 1) << "space again hides it";
}

// The panel's outline on the screen, while exactly one window of the program
// (its panel) is mapped.
std::optional<Rect> shownPanelArea(SwivaneProcess& swivane) {
  const auto windows = swivane.mappedWindows();
  if (windows.size() != 1) return std::nullopt;
  return windowRect(windows.front());
}

// Pixels of `rgb` inside the panel in a fresh screenshot; -1 without a panel.
int panelPixels(SwivaneProcess& swivane, uint32_t rgb) {
  auto area = shownPanelArea(swivane);
  auto shot = import("root");
  return area && shot ? countColour(*shot, *area, rgb) : -1;
}

// A later start of the program hands its request to the running one.
void handToRunningSwivane(SwivaneProcess& running, const std::string& request) {
  SwivaneProcess second(VELKOR_SWIVANE);
  ASSERT_TRUE(second.start({request}, {"XDG_RUNTIME_DIR=" + running.runtimeDirectory()}));
  CommunicateOptions options;
  options.timeout = 10s;
  auto out = second.child().communicate({}, options);
  ASSERT_TRUE(out && out->status == ExitStatus::exited(0)) << (out ? out->standardError : "no end");
}

// "Colours" (a blue and a teal window out of the panel's way) used just before
// "Paper", which is in front: a session expands the colours. Null clients when
// something did not start or come forward.
std::pair<std::unique_ptr<TestClient>, std::unique_ptr<TestClient>> startBlueAndTealBehindPaper() {
  auto colours = TestClient::start({"--window", "--title", "Blue", "--class", "colours.Colours", "--background",
                                    "2080e0", "--geometry", "0,0,240,160", "--window", "--title", "Teal", "--class",
                                    "colours.Colours", "--background", "20c0a0", "--geometry", "1000,600,240,160"});
  auto paper =
      TestClient::start({"--window", "--title", "Paper", "--class", "paper.Paper", "--geometry", "100,60,1080,680"});
  if (!colours || !paper || !activate(colours->window(1)) || !activate(colours->window(0)) ||
      !activate(paper->window()))
    return {};
  return {std::move(colours), std::move(paper)};
}

TEST(PreviewsX11, TheWindowGridShowsLiveThumbnails) {
  auto scene = startBlueAndTealBehindPaper();
  auto& colours = scene.first;
  auto& paper = scene.second;
  ASSERT_TRUE(colours && paper);

  SwivaneProcess swivane(VELKOR_SWIVANE);
  swivane.writeSettings(R"({"switcherLayout": "grid"})");
  ASSERT_TRUE(swivane.start({"--diagnostics"}));
  ASSERT_TRUE(swivane.waitStarted());
  // The layouts are a plugin feature.
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  handToRunningSwivane(swivane, "--show-switcher");
  int bluePixels = 0, tealPixels = 0;
  const bool both = waitUntil(
      [&] {
        bluePixels = panelPixels(swivane, 0x2080e0);
        tealPixels = panelPixels(swivane, 0x20c0a0);
        return bluePixels > 4000 && tealPixels > 4000;
      },
      8000ms);
  if (!both) {
    const auto out = std::filesystem::path(VELKOR_BINARY_DIR) / "previews-grid.ppm";
    runTool({"import", "-window", "root", out.string()});
    FAIL() << "grid thumbnails missing: blue " << bluePixels << ", teal " << tealPixels << " (screenshot " << out
           << "); " << swivane.errorsUntil("\n", 200ms);
  }

  // The blue window turns red while the panel shows it: the next capture
  // reaches the screen, not only the program.
  {
    auto x = connect();
    ASSERT_TRUE(x);
    const uint32_t red = 0xe04020;
    xcb_change_window_attributes(x->raw(), colours->window(0), XCB_CW_BACK_PIXEL, &red);
    xcb_clear_area(x->raw(), 0, colours->window(0), 0, 0, 0, 0);
    x->flush();
  }
  int redPixels = 0;
  const bool changed = waitUntil(
      [&] {
        redPixels = panelPixels(swivane, 0xe04020);
        bluePixels = panelPixels(swivane, 0x2080e0);
        return redPixels > 4000 && bluePixels == 0;
      },
      8000ms);
  EXPECT_TRUE(changed) << "the thumbnail kept the first capture: red " << redPixels << ", blue " << bluePixels;

  // The teal window minimized: the next session's tile shows its last
  // preview, in its colour, not the placeholder. Last previews switched off
  // in the settings while it shows: the placeholder takes its place, and the
  // next session has none.
  pressKey("Escape");
  ASSERT_TRUE(swivane.sync() && !swivane.panelShown());
  ASSERT_TRUE(minimize(colours->window(1)));
  ASSERT_TRUE(activate(paper->window()));
  handToRunningSwivane(swivane, "--show-switcher");
  EXPECT_TRUE(waitUntil([&] { return (tealPixels = panelPixels(swivane, 0x20c0a0)) > 4000; }, 8000ms))
      << "the minimized window's tile lost its last preview: teal " << tealPixels << "; "
      << swivane.errorsUntil("\n", 200ms);
  // Seventeen more windows, each of its own colour: while the grid captures
  // them all, the minimized window keeps its last preview.
  pressKey("Escape");
  ASSERT_TRUE(swivane.sync() && !swivane.panelShown());
  std::vector<std::string> args;
  std::vector<uint32_t> more;
  for (int i = 0; i < 17; ++i) {
    more.push_back(uint32_t(0x58 + i * 8) << 16 | 0x50 << 8 | uint32_t(0xd0 - i * 6));
    args.insert(args.end(), {"--window", "--title", "More " + std::to_string(i), "--class", "more.More", "--background",
                             hexColour(more.back()), "--geometry",
                             std::to_string(300 + i * 10) + "," + std::to_string(100 + i * 10) + ",240,160"});
  }
  auto many = TestClient::start(args);
  ASSERT_TRUE(many);
  ASSERT_TRUE(activate(paper->window()));
  handToRunningSwivane(swivane, "--show-switcher");
  std::string missing;
  const bool all = waitUntil(
      [&] {
        auto area = shownPanelArea(swivane);
        auto shot = import("root");
        if (!area || !shot) return false;
        missing.clear();
        for (uint32_t colour : more)
          if (countColour(*shot, *area, colour) < 4000) missing += " " + hexColour(colour);
        tealPixels = countColour(*shot, *area, 0x20c0a0);
        return missing.empty();
      },
      15000ms);
  ASSERT_TRUE(all) << "thumbnails missing:" << missing;
  EXPECT_GT(tealPixels, 4000) << "the other windows' captures pushed out the minimized window's last preview";

  // Those windows closed: their last previews go with them, not minutes
  // later when they would have aged out; the minimized window's stays.
  pressKey("Escape");
  ASSERT_TRUE(swivane.sync() && !swivane.panelShown());
  const std::vector<uint32_t> closed = many->windows();
  many.reset();
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto listed = managedWindows();
        return std::none_of(closed.begin(), closed.end(),
                            [&](uint32_t w) { return std::find(listed.begin(), listed.end(), w) != listed.end(); });
      },
      5000ms));
  const size_t sessionsBefore = swivane.completedSessions();
  handToRunningSwivane(swivane, "--show-switcher");
  ASSERT_TRUE(swivane.waitSessionComplete(sessionsBefore)) << swivane.errorsUntil("\n", 200ms);
  {
    const std::string& text = swivane.errors();
    const auto at = text.rfind("Velkor previews: remembered ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string line = text.substr(at, text.find('\n', at) - at);
    std::istringstream ids(line.substr(line.find(':', line.find("remembered")) + 1));
    std::vector<uint32_t> remembered;
    for (uint32_t id = 0; ids >> id;) remembered.push_back(id);
    for (uint32_t w : closed)
      EXPECT_EQ(std::count(remembered.begin(), remembered.end(), w), 0) << "a closed window's preview stayed: " << line;
    EXPECT_EQ(std::count(remembered.begin(), remembered.end(), colours->window(1)), 1)
        << "the minimized window's preview went: " << line;
  }
  EXPECT_TRUE(
      waitUntil([&] { return panelPixels(swivane, 0x20c0a0) > 4000 && panelPixels(swivane, 0xe04020) > 4000; }, 8000ms))
      << "the thumbnails after the windows closed: " << swivane.errorsUntil("\n", 200ms);

  replacePreferencesFile(swivane.home() / "config" / "Swivane" / "local.swivane.app.json",
                         R"({"switcherLayout": "grid", "previews.keepLast": false})");
  EXPECT_TRUE(waitUntil([&] { return panelPixels(swivane, 0x20c0a0) == 0; }, 5000ms))
      << "the last preview stayed with last previews off";
  EXPECT_GT(panelPixels(swivane, 0xe04020), 4000) << "the live thumbnail went too";
  pressKey("Escape");
  ASSERT_TRUE(swivane.sync() && !swivane.panelShown());
  handToRunningSwivane(swivane, "--show-switcher");
  ASSERT_TRUE(waitUntil([&] { return panelPixels(swivane, 0xe04020) > 4000; }, 8000ms))
      << "no live thumbnail: " << swivane.errorsUntil("\n", 200ms);
  EXPECT_EQ(panelPixels(swivane, 0x20c0a0), 0) << "a last preview shown with last previews off";
}

// Memory segments shared with the X server that the process has attached.
int previewsSharedSegments(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) count += line.find("/SYSV") != std::string::npos;
  return count;
}

// The thumbnails' captures keep a shared segment and a buffer of a window's
// pixels while sessions follow each other; once no session came for a few
// seconds the program lets go of them (and the panel of its background
// shapes), and the next session's panel comes as before, pixel for pixel.
// A segment that only small windows needed (one mebibyte) stays through the
// rest: the next session's first thumbnail is read into pages already there.
TEST(PreviewsX11, TheCaptureMemoryGoesOnceTheProgramIsIdle) {
  auto scene = startBlueAndTealBehindPaper();
  ASSERT_TRUE(scene.first && scene.second);
  SwivaneProcess swivane(VELKOR_SWIVANE);
  swivane.writeSettings(R"({"switcherLayout": "grid"})");
  ASSERT_TRUE(swivane.start({"--diagnostics"}));
  ASSERT_TRUE(swivane.waitStarted());
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  // The panel's pixels once both thumbnails are in.
  auto panelPicture = [&]() -> std::optional<std::vector<uint32_t>> {
    auto area = shownPanelArea(swivane);
    auto shot = import("root");
    if (!area || !shot || countColour(*shot, *area, 0x2080e0) < 4000 || countColour(*shot, *area, 0x20c0a0) < 4000)
      return std::nullopt;
    std::vector<uint32_t> pixels;
    for (int y = int(area->minY()); y < int(area->maxY()); ++y)
      for (int x = int(area->minX()); x < int(area->maxX()); ++x) pixels.push_back(shot->at(x, y));
    return pixels;
  };
  std::optional<std::vector<uint32_t>> firstPanel;
  for (int session = 0; session < 2; ++session) {
    ASSERT_TRUE(swivane.openSession()) << swivane.errorsUntil("\n", 200ms);
    EXPECT_TRUE(waitUntil([&] { return panelPixels(swivane, 0x2080e0) > 4000; }, 8000ms))
        << "session " << session + 1 << ": no thumbnails";
    EXPECT_GT(previewsSharedSegments(swivane.pid()), 0) << "session " << session + 1;
    if (session == 0)
      EXPECT_TRUE(waitUntil([&] { return bool(firstPanel = panelPicture()); }, 8000ms)) << "no whole panel";
    else if (firstPanel)
      EXPECT_TRUE(waitUntil([&] { return panelPicture() == firstPanel; }, 8000ms))
          << "the panel after the rest differs from the one before";
    pressKey("Escape");
    releaseKey("alt");
    ASSERT_TRUE(swivane.sync() && !swivane.panelShown());
    EXPECT_TRUE(waitUntil([&] { return previewsSharedSegments(swivane.pid()) == 0; }, 9000ms))
        << "session " << session + 1 << ": the segment stayed";
    // The panel's shapes go at the same rest; one more turn of its loop.
    ASSERT_TRUE(swivane.sync());
  }
  // Without the large window only the small ones are captured.
  scene.second.reset();
  ASSERT_TRUE(swivane.openSession()) << swivane.errorsUntil("\n", 200ms);
  EXPECT_TRUE(waitUntil([&] { return panelPixels(swivane, 0x2080e0) > 4000; }, 8000ms)) << "no thumbnails";
  EXPECT_EQ(previewsSharedSegments(swivane.pid()), 1);
  pressKey("Escape");
  releaseKey("alt");
  ASSERT_TRUE(swivane.sync() && !swivane.panelShown());
  EXPECT_FALSE(waitUntil([&] { return previewsSharedSegments(swivane.pid()) == 0; }, 9000ms))
      << "the rest let go of a small windows' segment";
  ASSERT_TRUE(swivane.sync());
}

// The window manager puts a placeholder into _NET_WM_ICON of windows that have
// none: the desktop entry's icon must win over it, a PNG or an SVG. The panel (no tray here)
// is shaped: without a compositor its rounded corners show what lies behind.
TEST(PreviewsX11, ADesktopEntryGivesItsThemedIconAndThePanelHasRoundedCorners) {
  auto themed = TestClient::start(
      {"--window", "--title", "Themed", "--class", "velkorthemed.Velkorthemed", "--geometry", "0,0,200,120"});
  auto plain = TestClient::start(
      {"--window", "--title", "Plain", "--class", "velkorplain.Velkorplain", "--geometry", "1000,600,200,120"});
  auto paper =
      TestClient::start({"--window", "--title", "Paper", "--class", "paper.Paper", "--geometry", "100,60,1080,680"});
  // Many applications ship their icon only as SVG.
  auto drawn = TestClient::start(
      {"--window", "--title", "Drawn", "--class", "velkordrawn.Velkordrawn", "--geometry", "300,0,200,120"});
  ASSERT_TRUE(themed && plain && paper && drawn);
  ASSERT_TRUE(activate(paper->window()));
  ASSERT_TRUE(activate(drawn->window()));
  ASSERT_TRUE(activate(themed->window()));
  ASSERT_TRUE(activate(plain->window()));

  SwivaneProcess swivane(VELKOR_SWIVANE);
  // The entry names a theme icon, which the icon theme in the program's own
  // data folder holds.
  const auto data = swivane.home() / "data";
  std::filesystem::create_directories(data / "applications");
  std::ofstream(data / "applications" / "velkorthemed.desktop")
      << "[Desktop Entry]\nType=Application\nName=Themed\nExec=true\nIcon=velkor-themed-icon\n";
  const auto theme = data / "icons" / "hicolor";
  std::filesystem::create_directories(theme / "128x128" / "apps");
  std::ofstream(theme / "index.theme")
      << "[Icon Theme]\nName=Hicolor\nDirectories=128x128/apps\n\n[128x128/apps]\nSize=128\nType=Fixed\n";
  runTool({"convert", "-size", "128x128", "xc:#c08020",
           "PNG32:" + (theme / "128x128" / "apps" / "velkor-themed-icon.png").string()});
  std::ofstream(data / "applications" / "velkordrawn.desktop")
      << "[Desktop Entry]\nType=Application\nName=Drawn\nExec=true\nIcon=velkor-drawn-icon\n";
  std::filesystem::create_directories(theme / "scalable" / "apps");
  std::ofstream(theme / "scalable" / "apps" / "velkor-drawn-icon.svg")
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
         "<rect width=\"64\" height=\"64\" fill=\"#2080c0\"/></svg>\n";
  std::ofstream(theme / "index.theme", std::ios::trunc)
      << "[Icon "
         "Theme]\nName=Hicolor\nDirectories=128x128/apps,scalable/apps\n\n[128x128/apps]\nSize=128\nType=Fixed\n\n"
         "[scalable/apps]\nSize=128\nMinSize=8\nMaxSize=512\nType=Scalable\n";

  ASSERT_TRUE(swivane.start({"--show-switcher"}));
  ASSERT_TRUE(swivane.waitStarted());
  // Shown by the launch action; its map may reach the server after the
  // first answer, on a busy machine.
  ASSERT_TRUE(waitUntil([&] { return swivane.panelShown(); }, 3000ms)) << swivane.errorsUntil("\n", 200ms);
  int themedPixels = 0;
  if (!waitUntil([&] { return (themedPixels = panelPixels(swivane, 0xc08020)) > 400; }, 8000ms)) {
    const auto out = std::filesystem::path(VELKOR_BINARY_DIR) / "previews-icons.ppm";
    runTool({"import", "-window", "root", out.string()});
    FAIL() << "themed icon pixels " << themedPixels << " (screenshot " << out << "); "
           << swivane.errorsUntil("\n", 200ms);
  }
  // The SVG is drawn, not replaced by the generic icon.
  EXPECT_GT(panelPixels(swivane, 0x2080c0), 400) << swivane.errorsUntil("\n", 200ms);
  auto area = shownPanelArea(swivane);
  auto shot = import("root");
  ASSERT_TRUE(area && shot);
  const int left = int(area->minX()), top = int(area->minY()), right = int(area->maxX()) - 1,
            bottom = int(area->maxY()) - 1;
  for (auto [x, y] :
       {std::pair{left + 1, top + 1}, {right - 1, top + 1}, {left + 1, bottom - 1}, {right - 1, bottom - 1}})
    EXPECT_EQ(shot->at(x, y), 0xffffffu) << "corner " << x << "," << y << " is not cut away";
  EXPECT_NE(shot->at((left + right) / 2, top + 3), 0xffffffu) << "the edge between the corners is the panel's";
}

// The desktop's icon theme changes while the program runs, by a new setting
// and by a new settings manager: the open panel, and its mirror on a second
// monitor, show the icon of the theme named now, and the window's own icon
// while no theme is named.
TEST(PreviewsX11, AnIconThemeChosenWhileTheProgramRunsRedrawsThePanelsThemedIcons) {
  auto themedClient = TestClient::start({"--window", "--title", "Themed", "--class", "velkorthemed.Velkorthemed",
                                         "--geometry", "0,0,200,120", "--icon", "ffd03030"});
  auto paper =
      TestClient::start({"--window", "--title", "Paper", "--class", "paper.Paper", "--geometry", "100,60,1080,680"});
  ASSERT_TRUE(themedClient && paper);
  ASSERT_TRUE(activate(paper->window()));
  ASSERT_TRUE(activate(themedClient->window()));

  SwivaneProcess swivane(VELKOR_SWIVANE);
  std::filesystem::create_directories(swivane.home() / "data" / "applications");
  std::ofstream(swivane.home() / "data" / "applications" / "velkorthemed.desktop")
      << "[Desktop Entry]\nType=Application\nName=Themed\nExec=true\nIcon=velkor-themed-icon\n";
  // Two themes with the same icon in different colours, in a data folder of
  // their own.
  const auto shared = swivane.home() / "shared";
  const uint32_t amber = 0xc08020, teal = 0x2090a0, ownIcon = 0xd03030;
  for (auto [theme, colour] : {std::pair{"VelkorAmber", "#c08020"}, {"VelkorTeal", "#2090a0"}}) {
    const auto folder = shared / "icons" / theme;
    std::filesystem::create_directories(folder / "128x128" / "apps");
    std::ofstream(folder / "index.theme")
        << "[Icon Theme]\nName=" << theme << "\nDirectories=128x128/apps\n\n[128x128/apps]\nSize=128\nType=Fixed\n";
    runTool({"convert", "-size", "128x128", std::string("xc:") + colour,
             "PNG32:" + (folder / "128x128" / "apps" / "velkor-themed-icon.png").string()});
  }
  auto manager = std::make_unique<TestSettingsManager>("Net/IconThemeName", "VelkorAmber");
  // Mirrored on every display; there is one until the last step.
  swivane.writeSettings(R"({"displayID": "__all__"})");

  ASSERT_TRUE(swivane.start({"--show-switcher"}, {"XDG_DATA_DIRS=" + shared.string() + ":/usr/share"}));
  ASSERT_TRUE(swivane.waitStarted());
  // Shown by the launch action; its map may reach the server after the
  // first answer, on a busy machine.
  ASSERT_TRUE(waitUntil([&] { return swivane.panelShown(); }, 3000ms)) << swivane.errorsUntil("\n", 200ms);
  auto shows = [&](uint32_t now, uint32_t before) {
    int nowPixels = 0, beforePixels = 0;
    const bool shown = waitUntil(
        [&] {
          nowPixels = panelPixels(swivane, now);
          beforePixels = panelPixels(swivane, before);
          return nowPixels > 400 && beforePixels == 0;
        },
        8000ms);
    if (!shown) {
      const auto out = std::filesystem::path(VELKOR_BINARY_DIR) / "previews-icon-theme.ppm";
      runTool({"import", "-window", "root", out.string()});
      ADD_FAILURE() << std::hex << now << " pixels " << std::dec << nowPixels << ", " << std::hex << before
                    << " pixels " << std::dec << beforePixels << " (screenshot " << out << "); "
                    << swivane.errorsUntil("\n", 200ms);
    }
    return shown;
  };
  ASSERT_TRUE(shows(amber, teal)) << "the theme named at start";
  manager->set("VelkorTeal");
  ASSERT_TRUE(shows(teal, amber)) << "the setting changed";
  // The manager goes: no theme names the entry's icon, and the window's own
  // stands in. Another manager then names the first theme again.
  manager.reset();
  ASSERT_TRUE(shows(ownIcon, teal)) << "no manager";
  manager = std::make_unique<TestSettingsManager>("Net/IconThemeName", "VelkorAmber");
  ASSERT_TRUE(shows(amber, ownIcon)) << "a new manager";
  EXPECT_TRUE(swivane.panelShown()) << "the panel stayed open throughout";
  // Chosen while the panel is closed, and no window appears afterwards: the
  // next session shows the new theme's icon.
  pressKey("Escape");
  ASSERT_TRUE(swivane.sync() && !swivane.panelShown());
  manager->set("VelkorTeal");
  ASSERT_TRUE(swivane.sync());
  handToRunningSwivane(swivane, "--show-switcher");
  ASSERT_TRUE(waitUntil([&] { return swivane.panelShown(); }, 3000ms)) << swivane.errorsUntil("\n", 200ms);
  EXPECT_TRUE(shows(teal, amber)) << "the setting changed while the panel was closed";

  // Two monitors: a theme chosen while the panel and its mirror show reaches
  // the mirror's pixels on the other monitor too.
  pressKey("Escape");
  ASSERT_TRUE(swivane.sync() && !swivane.panelShown());
  struct TwoMonitors {
    TwoMonitors() {
      runTool({"xrandr", "--setmonitor", "VelkorLeft", "640/169x800/212+0+0", "screen"});
      runTool({"xrandr", "--setmonitor", "VelkorRight", "640/169x800/212+640+0", "none"});
    }
    ~TwoMonitors() {
      runTool({"xrandr", "--delmonitor", "VelkorRight"});
      runTool({"xrandr", "--delmonitor", "VelkorLeft"});
    }
  } monitors;
  ASSERT_TRUE(swivane.sync());
  handToRunningSwivane(swivane, "--show-switcher");
  const Rect left{{0, 0}, {640, 800}}, right{{640, 0}, {640, 800}};
  auto showsOnBoth = [&](uint32_t now, uint32_t before) {
    std::string counts;
    const bool shown = waitUntil(
        [&] {
          const size_t panels = swivane.mappedWindows().size();
          auto shot = import("root");
          if (!shot) return false;
          const int nowLeft = countColour(*shot, left, now), nowRight = countColour(*shot, right, now),
                    beforeLeft = countColour(*shot, left, before), beforeRight = countColour(*shot, right, before);
          counts = std::to_string(panels) + " panels; left " + std::to_string(nowLeft) + " new, " +
                   std::to_string(beforeLeft) + " old; right " + std::to_string(nowRight) + " new, " +
                   std::to_string(beforeRight) + " old";
          return panels == 2 && nowLeft > 400 && nowRight > 400 && beforeLeft == 0 && beforeRight == 0;
        },
        8000ms);
    EXPECT_TRUE(shown) << counts << "; " << swivane.errorsUntil("\n", 200ms);
    return shown;
  };
  ASSERT_TRUE(showsOnBoth(teal, amber)) << "the panel and its mirror";
  manager->set("VelkorAmber");
  EXPECT_TRUE(showsOnBoth(amber, teal)) << "the theme chosen while the panel and its mirror show";
}

TEST(PreviewsX11, AMinimizedWindowShowsItsLastPreviewUntilThumbnailsAreSwitchedOffInSettings) {
  const uint32_t blue = 0x2080e0, teal = 0x20c0a0;
  auto scene = startBlueAndTealBehindPaper();
  auto& colours = scene.first;
  auto& paper = scene.second;
  ASSERT_TRUE(colours && paper);

  SwivaneProcess swivane(VELKOR_SWIVANE);
  ASSERT_TRUE(swivane.start({"--show-switcher"}));
  ASSERT_TRUE(swivane.waitStarted());
  // Both captured live, and so remembered.
  EXPECT_TRUE(waitUntil([&] { return panelPixels(swivane, blue) > 2000 && panelPixels(swivane, teal) > 2000; }, 8000ms))
      << "no live thumbnails: " << swivane.errorsUntil("\n", 200ms);
  pressKey("Escape");
  ASSERT_TRUE(swivane.sync() && !swivane.panelShown());

  ASSERT_TRUE(minimize(colours->window(1)));
  ASSERT_TRUE(activate(paper->window()));
  handToRunningSwivane(swivane, "--show-switcher");
  EXPECT_TRUE(waitUntil([&] { return panelPixels(swivane, blue) > 2000 && panelPixels(swivane, teal) > 2000; }, 8000ms))
      << "the minimized window's last preview is missing: teal pixels " << panelPixels(swivane, teal);
  pressKey("Escape");
  ASSERT_TRUE(swivane.sync() && !swivane.panelShown());

  // Settings, General tab: "Show window thumbnails" off and on again forgets
  // the remembered previews.
  handToRunningSwivane(swivane, "--settings");
  uint32_t settings = 0;
  ASSERT_TRUE(waitUntil([&] { return (settings = settingsWindow()) != 0; }, 5000ms));
  const auto file = swivane.home() / "config" / "Swivane" / "local.swivane.app.json";
  auto stored = [&](const std::string& text) {
    return waitUntil(
        [&] {
          auto read = FileSystem::readFile(file.string(), 1 << 20);
          return read && read.value().find(text) != std::string::npos;
        },
        3000ms);
  };
  const Point origin = clientOrigin(settings);
  // The tab row, then the check box's box: the fourth row of the General
  // tab's left column, where the layout puts it at the test display's font.
  const std::string tabX = std::to_string(int(origin.x + 11 + 55)), tabY = std::to_string(int(origin.y + 22));
  const std::string boxX = std::to_string(int(origin.x + 38)), boxY = std::to_string(int(origin.y + 181));
  runTool({"xdotool", "mousemove", tabX, tabY, "click", "1"});
  runTool({"xdotool", "mousemove", boxX, boxY, "click", "1"});
  ASSERT_TRUE(stored("\"previews.enabled\": false"));
  runTool({"xdotool", "mousemove", boxX, boxY, "click", "1"});
  ASSERT_TRUE(stored("\"previews.enabled\": true"));
  runTool({"wmctrl", "-c", "Velkor Settings"});
  ASSERT_TRUE(waitUntil([&] { return settingsWindow() == 0; }, 5000ms));

  ASSERT_TRUE(activate(paper->window()));
  handToRunningSwivane(swivane, "--show-switcher");
  // The visible window's live thumbnail comes with the first pass; the
  // minimized one has nothing left to show.
  ASSERT_TRUE(waitUntil([&] { return panelPixels(swivane, blue) > 2000; }, 8000ms))
      << "no live thumbnail: " << swivane.errorsUntil("\n", 200ms);
  EXPECT_EQ(panelPixels(swivane, teal), 0);
}

// The screen's pixels in `area`, read straight from the server: quick enough
// to catch the panel's first drawing with thumbnails.
std::optional<Picture> grabScreen(XConnection& x, const Rect& area) {
  auto image = x.reply<xcb_get_image_reply_t>(
      xcb_get_image(x.raw(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), int16_t(area.minX()), int16_t(area.minY()),
                    uint16_t(area.width()), uint16_t(area.height()), ~0u),
      x.defaultDeadline());
  if (!image) return std::nullopt;
  Picture picture{int(area.width()), int(area.height()), {}};
  const size_t pixels = size_t(picture.width) * picture.height;
  if (size_t(xcb_get_image_data_length(image.value().get())) < pixels * 4) return std::nullopt;
  const uint8_t* data = xcb_get_image_data(image.value().get());
  picture.rgb.resize(pixels * 3);
  for (size_t i = 0; i < pixels; ++i) {  // 32-bit little-endian true colour
    picture.rgb[i * 3] = data[i * 4 + 2];
    picture.rgb[i * 3 + 1] = data[i * 4 + 1];
    picture.rgb[i * 3 + 2] = data[i * 4];
  }
  return picture;
}

// Windows seen by the program for the first time, some of them covered: each
// thumbnail shows its window's colour from the panel's first drawing with
// thumbnails on, not a blank that fills in with a later capture. The coloured
// windows draw themselves (no background for the server to paint), the plain
// ones late, as a busy application does, and the terminal-like ones over a
// white background the server paints first, the widget ones in a child
// window, as the X toolkit's clocks do; minimized windows and those on
// another desktop have nothing to show yet. The panel itself covers the
// middle of the screen. A window minimized while the panel is up has its tile
// say so at once.
TEST(PreviewsX11, EveryThumbnailShowsItsWindowAtTheFirstShowingCoveredOrNot) {
  struct Window {
    const char* title;
    uint32_t colour;
    const char* geometry;
    enum Kind { plain, toolkit, overBackground, widget } kind;
    enum Place { onTop, underPanel, partlyCovered, covered, minimized, otherDesktop } place;
    bool above() const { return place == onTop || place == underPanel; }
  };
  struct Case {
    const char* what;
    std::vector<Window> windows;
    // The window minimized while the panel is up, if any.
    const char* minimizedDuring = nullptr;
  };
  const Case cases[] = {
      {"plain windows on top, partly covered and covered",
       {{"On top", 0xd04040, "1035,0,240,160", Window::plain, Window::onTop},
        {"Partly covered", 0x9040c0, "1000,620,240,160", Window::plain, Window::partlyCovered},
        {"Covered", 0x40d040, "300,100,240,160", Window::plain, Window::covered}},
       "Covered"},
      {"a toolkit's covered window; minimized and on another desktop",
       {{"Toolkit covered", 0x2080e0, "600,100,240,160", Window::toolkit, Window::covered},
        {"Minimized", 0xc0a020, "300,500,240,160", Window::plain, Window::minimized},
        {"Elsewhere", 0x20c0a0, "700,500,240,160", Window::plain, Window::otherDesktop}}},
      {"windows under the panel; a terminal-like one under another window",
       {{"Under the panel", 0xd08030, "400,320,240,160", Window::plain, Window::underPanel},
        {"Terminal under the panel", 0x3060d0, "660,320,240,160", Window::overBackground, Window::underPanel},
        {"Terminal covered", 0x60a030, "300,100,240,160", Window::overBackground, Window::covered}}},
      {"widget toolkits drawing in a child window: under the panel and covered",
       {{"Widget under the panel", 0xc05090, "400,320,240,160", Window::widget, Window::underPanel},
        {"Widget covered", 0x50a0a0, "300,100,240,160", Window::widget, Window::covered}}},
  };

  SwivaneProcess swivane(VELKOR_SWIVANE);
  // The grid shows every window's thumbnail (at most four rows to a pass).
  swivane.writeSettings(R"({"switcherLayout": "grid"})");
  ASSERT_TRUE(swivane.start({"--diagnostics"}));
  ASSERT_TRUE(swivane.waitStarted());
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  auto x = connect();
  ASSERT_TRUE(x);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<TestClient>> clients;
    for (const Window& w : c.windows) {
      std::vector<std::string> args{"--window",          "--title",    w.title,   "--background",
                                    hexColour(w.colour), "--geometry", w.geometry};
      if (w.kind == Window::plain) args.insert(args.end(), {"--drawn", "--paint-delay", "150"});
      if (w.kind == Window::widget)
        args.insert(args.end(), {"--drawn-over", "000000", "--drawn-inside", "--paint-delay", "150"});
      if (w.kind == Window::overBackground) args.insert(args.end(), {"--drawn-over", "ffffff", "--paint-delay", "150"});
      clients.push_back(TestClient::start(args, w.kind == Window::toolkit ? VELKOR_QT_TEST_CLIENT : ""));
      ASSERT_TRUE(clients.back());
    }
    // Paper lies over the covered windows and is the active one.
    auto paper =
        TestClient::start({"--window", "--title", "Paper", "--class", "paper.Paper", "--geometry", "100,60,1000,680"});
    ASSERT_TRUE(paper);
    for (size_t i = 0; i < c.windows.size(); ++i) {
      const uint32_t id = clients[i]->window();
      if (c.windows[i].place == Window::minimized) ASSERT_TRUE(minimize(id));
      if (c.windows[i].place == Window::otherDesktop) {
        runTool({"wmctrl", "-i", "-r", std::to_string(id), "-t", "1"});
        ASSERT_TRUE(waitUntil([&] { return desktopOf(id) == 1; }, 5000ms));
      }
    }
    for (size_t i = 0; i < c.windows.size(); ++i)
      if (c.windows[i].place == Window::partlyCovered) ASSERT_TRUE(activate(clients[i]->window()));
    ASSERT_TRUE(activate(paper->window()));
    for (size_t i = 0; i < c.windows.size(); ++i)
      if (c.windows[i].above()) ASSERT_TRUE(activate(clients[i]->window()));
    // The window on top has drawn all of itself before the session.
    for (size_t i = 0; i < c.windows.size(); ++i) {
      const Window& w = c.windows[i];
      if (!w.above()) continue;
      const Point origin = clientOrigin(clients[i]->window());
      ASSERT_TRUE(waitUntil(
          [&] {
            const Rect client{origin, {240, 160}};
            auto shot = grabScreen(*x, client);
            return shot && countColour(*shot, Rect{{0, 0}, client.size}, w.colour) == 240 * 160;
          },
          5000ms))
          << w.title;
    }

    ASSERT_TRUE(swivane.openSession()) << swivane.errorsUntil("\n", 200ms);
    std::optional<Rect> area;
    ASSERT_TRUE(waitUntil([&] { return bool(area = shownPanelArea(swivane)); }, 5000ms));
    for (size_t i = 0; i < c.windows.size(); ++i)
      if (c.windows[i].place == Window::underPanel) {
        const Rect window{clientOrigin(clients[i]->window()), {240, 160}};
        EXPECT_EQ(area->intersection(window).size.width * area->intersection(window).size.height, 240 * 160)
            << c.windows[i].title << " lies wholly under the panel";
      }
    // The first drawing with thumbnails: Paper's, white, comes with the
    // same pass as the others'.
    auto pixels = [](const Picture& shot, uint32_t colour) {
      return countColour(shot, Rect{{0, 0}, {double(shot.width), double(shot.height)}}, colour);
    };
    std::optional<Picture> first;
    const bool drawn = xharness::pollUntil(
        [&] {
          first = grabScreen(*x, *area);
          return first && pixels(*first, 0xffffff) > 2000;
        },
        8000ms);
    if (!drawn || !first) {
      ADD_FAILURE() << "no thumbnail came; " << swivane.errorsUntil("\n", 200ms);
    } else {
      // A 240 x 160 window's whole thumbnail in a grid tile is 13,000
      // pixels; a blank or half-drawn one has fewer of its colour.
      const int whole = 12000;
      for (const Window& w : c.windows) {
        const bool shown = w.place != Window::minimized && w.place != Window::otherDesktop;
        const int count = pixels(*first, w.colour);
        if (shown)
          EXPECT_GE(count, whole) << w.title << ": its colour at the first showing";
        else
          EXPECT_EQ(count, 0) << w.title;
      }
    }
    if (c.minimizedDuring) {
      // The tile's caption, as the panel last drew it.
      auto caption = [&] {
        const std::string& text = swivane.errors();
        const auto at = text.rfind("Velkor panel: rows ");
        const std::string rows = at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
        const auto tile = rows.find(std::string(c.minimizedDuring) + " \u00B7");
        return tile == std::string::npos ? std::string() : rows.substr(tile, rows.find(" | ", tile) - tile);
      };
      for (size_t i = 0; i < c.windows.size(); ++i)
        if (std::string(c.windows[i].title) == c.minimizedDuring) ASSERT_TRUE(minimize(clients[i]->window()));
      EXPECT_TRUE(waitUntil(
          [&] {
            swivane.completedSessions();
            return caption().find("\u00B7 Minimized") != std::string::npos;
          },
          3000ms))
          << "the tile of a window minimized meanwhile: " << caption();
    }
    pressKey("Escape");
    releaseKey("alt");
    ASSERT_TRUE(swivane.sync() && !swivane.panelShown());
  }
}

}  // namespace
}  // namespace velkor
