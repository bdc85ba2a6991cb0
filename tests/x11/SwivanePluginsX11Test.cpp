// The real program as a new user starts it, on the test display: its first
// start fills the plugin folder with the bundled plugins and every feature is
// on, so "/" and typed letters filter the panel and releasing Alt activates
// the match; "Reload Plugins" in the status menu (opened from a tray of our
// own) reloads the folder, and without the search plugin search is off;
// "Open Plugin Folder…" hands the folder to the desktop's opener; an item of
// the Plugins submenu switches its feature off and on again; the
// layout setting "windows" shows the list layout. Plugins that never end
// hold up only the loading: a session opens meanwhile, and each runner is
// stopped and reaped.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <optional>
#include <cstdlib>
#include <cstring>

#include "foundation/Json.h"
#include "x11/X11TestSupport.h"
#include "x11/X11TestTray.h"

namespace velkor {
namespace {

using namespace x11test;
namespace fs = std::filesystem;

struct Desk {
  std::unique_ptr<TestClient> older, previous, front;
};

// Three applications: "Pick list" used longest ago, then "Beta mail", and
// "Alpha notes" in front. Without a search, releasing Alt goes to "Beta mail".
Desk openDesk() {
  Desk desk;
  desk.older =
      TestClient::start({"--window", "--title", "Pick list", "--class", "pick.Pick", "--geometry", "40,40,300,200"});
  desk.previous =
      TestClient::start({"--window", "--title", "Beta mail", "--class", "beta.Beta", "--geometry", "380,40,300,200"});
  desk.front = TestClient::start(
      {"--window", "--title", "Alpha notes", "--class", "alpha.Alpha", "--geometry", "720,40,300,200"});
  if (!desk.older || !desk.previous || !desk.front) return {};
  for (auto* client : {desk.older.get(), desk.previous.get(), desk.front.get()})
    if (!activate(client->window())) return {};
  return desk;
}

size_t filesIn(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return 0;
  size_t n = 0;
  for (const auto& entry : fs::directory_iterator(folder, error)) n += entry.path().extension() == ".js";
  return n;
}

// The program's status item is a mapped window of it too once docked: the
// panel is any other.
bool panelUp(SwivaneProcess& swivane, uint32_t icon) {
  for (uint32_t window : swivane.mappedWindows())
    if (window != icon) return true;
  return false;
}

// Alt held and Tab pressed once the program answers; true when the panel
// shows then (a few attempts, as in SwivaneProcess::openSession). Alt stays
// held.
bool openSession(SwivaneProcess& swivane, uint32_t icon) {
  if (!swivane.waitStarted()) return false;
  for (int attempt = 0; attempt < 5; ++attempt) {
    holdAndPress("alt", "Tab");
    if (!swivane.sync()) break;
    if (panelUp(swivane, icon)) return true;
    pressKey("Escape");  // letting go of Alt must not switch windows
    releaseKey("alt");
    if (!swivane.sync()) break;
  }
  releaseKey("alt");
  return false;
}

// A session opened and cancelled: the program has its grabs.
bool waitReady(SwivaneProcess& swivane, uint32_t icon) {
  if (!openSession(swivane, icon)) return false;
  pressKey("Escape");
  const bool closed = swivane.sync() && !panelUp(swivane, icon);
  releaseKey("alt");
  return closed;
}

// Alt+Tab, "/", the letters of "pick", then Alt released; the window that came forward.
uint32_t searchAndRelease(SwivaneProcess& swivane, uint32_t icon) {
  if (!openSession(swivane, icon)) {
    ADD_FAILURE() << "no panel";
    return 0;
  }
  const uint32_t before = activeWindow();
  pressKey("slash");
  for (const char* key : {"p", "i", "c", "k"}) pressKey(key);
  releaseKey("alt");
  swivane.sync();
  // The window manager follows the activation in its own time.
  waitUntil([&] { return activeWindow() != before; }, 3000ms);
  return activeWindow();
}

// Clicks the status item until its menu maps: under load a click may come
// before the item takes input.
bool openStatusMenu(SwivaneProcess& swivane, const TestTray& tray) {
  const auto centre = tray.iconCentre();
  for (int attempt = 0; attempt < 3; ++attempt)
    if (swivane.showsNewWindowAfter([&] {
          runTool({"xdotool", "mousemove", std::to_string(centre.first), std::to_string(centre.second), "click", "1"});
        }))
      return true;
  return false;
}

// The program's plugin runners, ended or not: children named after the runner.
int runnersOf(pid_t parent) {
  int count = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold spaces, so read from its last ')'.
    const size_t close = line.rfind(')');
    const size_t open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == parent && name.rfind("VelkorPluginHos", 0) == 0) ++count;
  }
  return count;
}

class SwivanePlugins : public ::testing::Test {
 protected:
  fs::path plugins() const { return swivane.folder() / "data" / "Swivane" / "Plugins"; }
  // The desktop's opener is a stand-in that records what it was given.
  bool start() {
    const fs::path bin = swivane.folder() / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$HOME/opened\"\n";
    ::chmod((bin / "xdg-open").c_str(), 0700);
    const char* path = std::getenv("PATH");
    return swivane.start({"--diagnostics"}, {"HOME=" + swivane.folder().string(),
                                             "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin")});
  }
  std::string opened() const {
    std::ifstream in(swivane.folder() / "opened");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  SwivaneProcess swivane{VELKOR_SWIVANE};
};

TEST_F(SwivanePlugins, ANewUserHasEveryBundledFeatureAndReloadPluginsFollowsTheFolder) {
  TestTray tray;
  Desk desk = openDesk();
  ASSERT_TRUE(desk.front);
  ASSERT_FALSE(fs::exists(plugins()));
  ASSERT_TRUE(start());
  ASSERT_TRUE(waitUntil([&] { return filesIn(plugins()) == 18; }, 10s)) << "the bundled plugins were not copied";
  struct stat info {};
  ASSERT_EQ(::stat(plugins().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_TRUE(waitUntil([&] { return tray.docked(); }, 10s)) << "the status item never docked";
  ASSERT_TRUE(waitReady(swivane, tray.icon())) << swivane.errorsUntil("\n", 300ms);
  // Every feature a bundled plugin declares is on after the first pass.
  const std::string loaded = swivane.errorsUntil(" features loaded", 30s);
  EXPECT_NE(loaded.find("Velkor plugins: 16 features loaded"), std::string::npos) << loaded;
  EXPECT_EQ(loaded.find("there is no system tray"), std::string::npos) << "a tray is there: " << loaded;
  // The inspection pass runs in the background: search answers once it is applied.
  uint32_t chosen = 0;
  for (int attempt = 0; attempt < 10 && chosen != desk.older->window(); ++attempt) {
    chosen = searchAndRelease(swivane, tray.icon());
    if (chosen != desk.older->window()) ASSERT_TRUE(activate(desk.front->window()));
  }
  EXPECT_EQ(chosen, desk.older->window()) << "typing \"pick\" after \"/\" did not choose \"Pick list\"";

  // "Reload Plugins" from the status menu, with the search plugin gone.
  fs::remove_all(plugins());
  fs::create_directories(plugins());
  ::chmod(plugins().c_str(), 0700);
  for (const auto& entry : fs::directory_iterator(fs::path(VELKOR_BUNDLED_PLUGINS)))
    if (entry.path().filename() != "search.js") fs::copy_file(entry.path(), plugins() / entry.path().filename());
  for (const auto& entry : fs::directory_iterator(plugins()))
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(openStatusMenu(swivane, tray)) << "the status menu did not open";
  // Settings…, Open Windows, Reload Plugins.
  for (int i = 0; i < 3; ++i) pressKey("Down");
  pressKey("Return");

  // Recency as at the start, so that without a search releasing Alt goes to "Beta mail".
  auto rearrange = [&] {
    for (auto* client : {desk.older.get(), desk.previous.get(), desk.front.get()})
      ASSERT_TRUE(activate(client->window()));
  };
  rearrange();
  // The reload applies a second plugin pass; the search is off from then on.
  const std::string reloaded = swivane.errorsUntilCount(" features loaded", 2, 30s);
  bool off = false;
  for (int attempt = 0; attempt < 10 && !off; ++attempt) {
    off = searchAndRelease(swivane, tray.icon()) == desk.previous->window();
    rearrange();
  }
  EXPECT_TRUE(off) << "search still filtered without the search plugin; " << reloaded;

  // "Open Plugin Folder…" hands the folder to the desktop's opener.
  ASSERT_TRUE(openStatusMenu(swivane, tray)) << "the status menu did not open";
  for (int i = 0; i < 4; ++i) pressKey("Down");
  pressKey("Return");
  EXPECT_TRUE(waitUntil([&] { return !opened().empty(); }, 5s));
  EXPECT_EQ(opened(), "file://" + plugins().string() + "\n");

  // The menu's reload is what installs a missing folder (the poll only reads).
  fs::remove_all(plugins());
  ASSERT_TRUE(openStatusMenu(swivane, tray)) << "the status menu did not open";
  for (int i = 0; i < 3; ++i) pressKey("Down");
  pressKey("Return");
  EXPECT_TRUE(waitUntil([&] { return filesIn(plugins()) == 18; }, 10s)) << "Reload Plugins did not set the folder up";
}

TEST_F(SwivanePlugins, TheLayoutSettingWindowsShowsTheListLayout) {
  Desk desk = openDesk();
  ASSERT_TRUE(desk.front);
  fs::create_directories(swivane.folder() / "config" / "Swivane");
  {
    std::ofstream out(swivane.folder() / "config" / "Swivane" / "local.swivane.app.json");
    out << R"({"switcherLayout": "windows"})";
  }
  ::chmod((swivane.folder() / "config" / "Swivane" / "local.swivane.app.json").c_str(), 0600);
  ASSERT_TRUE(swivane.start({"--diagnostics"}, {"HOME=" + swivane.folder().string()}));
  ASSERT_TRUE(waitUntil([&] { return filesIn(plugins()) == 18; }, 10s));
  // The layouts come with a plugin: on once the first inspection pass is applied.
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  ASSERT_TRUE(waitReady(swivane, 0));
  // The strip of three applications is 437 points wide; the window list is 560 wide whatever its rows.
  bool list = false;
  std::string geometry;
  {
    ASSERT_TRUE(openSession(swivane, 0));
    const auto panels = swivane.mappedWindows();
    ASSERT_FALSE(panels.empty());
    geometry = toolOutput({"xdotool", "getwindowgeometry", std::to_string(panels.front())});
    int width = 0, height = 0;
    if (auto at = geometry.find("Geometry: "); at != std::string::npos)
      std::sscanf(geometry.c_str() + at + 10, "%dx%d", &width, &height);
    list = width == 560;
    if (list) {
      fs::create_directories(VELKOR_BINARY_DIR "/panel-images");
      runTool({VELKOR_SCREEN_GRAB, VELKOR_BINARY_DIR "/panel-images/x11-plugins-list-layout.png"});
    }
    pressKey("Escape");
    releaseKey("alt");
    EXPECT_TRUE(swivane.sync() && !panelUp(swivane, 0)) << "Escape left the panel up";
  }
  EXPECT_TRUE(list) << "the panel is not the list layout: " << geometry;
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

TEST_F(SwivanePlugins, PluginsThatNeverEndHoldUpOnlyTheLoading) {
  auto window =
      TestClient::start({"--window", "--title", "Steady", "--class", "steady.Steady", "--geometry", "40,40,300,200"});
  ASSERT_TRUE(window);
  // The bundled plugins, after eight that loop for ever and sort first: the
  // pass spends their time limits before it reaches any feature.
  fs::create_directories(plugins());
  ::chmod(plugins().parent_path().c_str(), 0700);
  ::chmod(plugins().c_str(), 0700);
  for (const auto& entry : fs::directory_iterator(fs::path(VELKOR_BUNDLED_PLUGINS)))
    fs::copy_file(entry.path(), plugins() / entry.path().filename());
  for (int i = 0; i < 8; ++i) std::ofstream(plugins() / ("0hang" + std::to_string(i) + ".js")) << "while (true) {}\n";
  for (const auto& entry : fs::directory_iterator(plugins())) ::chmod(entry.path().c_str(), 0600);

  ASSERT_TRUE(swivane.start({"--diagnostics"}, {"HOME=" + swivane.folder().string()}));
  ASSERT_TRUE(swivane.openSession()) << swivane.errorsUntil("\n", 300ms);
  EXPECT_EQ(swivane.errorsUntil("Velkor plugins: ", 0ms).find("Velkor plugins: "), std::string::npos)
      << "the session waited for the plugins";
  pressKey("Escape");
  releaseKey("alt");
  EXPECT_TRUE(swivane.sync() && !swivane.panelShown()) << "Escape left the panel up";
  // A few runners at once, each its own process: never one per file.
  EXPECT_LE(runnersOf(swivane.pid()), 6) << "more runners at once than the pass allows";

  // The pass ends with every bundled feature, and no runner is left behind.
  const std::string errors = swivane.errorsUntil(" features loaded", 60s);
  EXPECT_NE(errors.find("Velkor plugins: 16 features loaded"), std::string::npos)
      << swivane.errorsUntil("Velkor plugin errors: ", 2s);
  EXPECT_EQ(runnersOf(swivane.pid()), 0) << "a runner was left running or unreaped";
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

TEST_F(SwivanePlugins, ThePluginsSubmenuSwitchesItsFeatureOffAndOn) {
  TestTray tray;
  ASSERT_TRUE(start());
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  ASSERT_TRUE(waitUntil([&] { return tray.docked(); }, 10s)) << "the status item never docked";
  ASSERT_TRUE(swivane.waitStarted());
  const fs::path settings = swivane.folder() / "config" / "Swivane" / "local.swivane.app.json";
  auto stored = [&]() -> std::optional<bool> {
    std::ifstream in(settings);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto parsed = json::parseStrict(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto it = parsed->find("plugin.appearance.enabled");
    if (it == parsed->end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  };
  // The submenu's items in order of feature id: "Appearance" comes first.
  auto chooseAppearance = [&] {
    ASSERT_TRUE(openStatusMenu(swivane, tray)) << "the status menu did not open";
    // Settings…, Open Windows, Reload Plugins, Open Plugin Folder…, Configure Plugin Shortcuts…, Plugins.
    for (int i = 0; i < 6; ++i) pressKey("Down");
    ASSERT_TRUE(swivane.showsNewWindowAfter([] { pressKey("Right"); })) << "the Plugins submenu did not open";
    pressKey("Return");
  };
  ASSERT_FALSE(stored());
  chooseAppearance();
  EXPECT_TRUE(waitUntil([&] { return stored() == false; }, 5s)) << "the feature was not switched off";
  chooseAppearance();
  EXPECT_TRUE(waitUntil([&] { return stored() == true; }, 5s)) << "the feature was not switched on again";
}

}  // namespace
}  // namespace velkor
