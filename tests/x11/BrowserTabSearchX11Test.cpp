// A real browser on the test display: Chromium with the test extension,
// paired with the real program through the pairing its own set-up stores and
// its real browser host. A background tab found by typing part of its title
// and committed by letting go of Alt becomes the browser's active tab, and
// the browser's window comes forward over the one that was in front.
// Then a scripted browser (the extension side of the host tests, owning a
// window of Chromium's class) with the real host: a tab chosen from its
// application's tray by letting go of Alt, or from a search with Return,
// ends the session like a window does (the panel goes, the keyboard is free);
// and when that browser quits while its tab is listed, the session still
// ends with Alt (the row goes, or choosing it says the tab is gone); when it
// quits while its window is listed, the window's row goes at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/BrowserAdapterSetup.h"
#include "bridge/BrowserBridgeAuthentication.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/UniqueFd.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;
namespace fs = std::filesystem;

// The test extension's identifier, fixed by the key in its manifest.
const std::string tabSearchExtension = "ejlnibaniifeepfeloejbnnfejcahedm";

// The browser's window (its process's managed window) and that window's title.
std::optional<WmctrlWindow> browserWindowOf(pid_t browser) {
  for (const auto& w : wmctrlList())
    if (w.pid == browser) return w;
  return std::nullopt;
}

std::string tailOf(const std::string& file) {
  auto read = FileSystem::readFile(file, 1 << 20);
  std::string text = read ? *read : std::string();
  return text.size() > 8192 ? text.substr(text.size() - 8192) : text;
}

// Another client can take the keyboard: no session holds it.
bool keyboardFree() {
  auto probe = connect();
  if (!probe) return false;
  auto grab =
      xcb_grab_keyboard(probe->raw(), 1, probe->root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(probe->raw(), grab, nullptr);
  const bool free = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(reply);
  xcb_ungrab_keyboard(probe->raw(), XCB_CURRENT_TIME);
  probe->flush();
  return free;
}

TEST(BrowserTabSearch, ABackgroundTabFoundInSearchBecomesActiveAndItsWindowComesForward) {
  SwivaneProcess swivane(VELKOR_SWIVANE);
  const std::string home = (swivane.home() / "home").string();
  fs::create_directories(home);

  // The pairing as the program's own set-up stores it: the record in its data
  // folder, the host's manifest in the browser's profile.
  BridgeKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(7 * i + 3);
  auto setup = BrowserAdapterSetup::make(ChromiumAdapter::chromium, (swivane.home() / "data" / "Swivane").string(),
                                         home, fs::path(VELKOR_SWIVANE).parent_path().string());
  ASSERT_TRUE(setup.register_(tabSearchExtension, std::vector<uint8_t>(key.begin(), key.end())).ok());
  swivane.writeSettings(R"({"browser.search.keepConnected":true})");
  ::chmod((swivane.home() / "config" / "Swivane" / "local.swivane.app.json").c_str(), 0600);
  ASSERT_TRUE(swivane.start({"--diagnostics"}, {"HOME=" + home}));
  ASSERT_TRUE(swivane.waitForPlugins(60s)) << swivane.errors();
  ASSERT_TRUE(swivane.waitReady());

  const fs::path extension = swivane.home() / "extension";
  fs::create_directories(extension);
  for (const auto& entry : fs::directory_iterator(VELKOR_BROWSER_EXTENSION))
    fs::copy_file(entry.path(), extension / entry.path().filename());
  std::ofstream(extension / "pairing.json") << R"({"secret":")" << BrowserBridgeAuthentication::hex(key) << R"("})";

  // The browser shares the program's folders, as it does in a user's session:
  // the host it starts finds the program's pairing and socket through them.
  // Its output (and its hosts') goes to a file nobody has to drain.
  const std::string log = (swivane.home() / "chromium.log").string();
  UniqueFd logFile(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(logFile.valid());
  SpawnOptions options;
  options.argv = {"/bin/sh",
                  "-c",
                  "exec \"$@\" 2>&1",
                  "sh",
                  "/usr/bin/chromium",
                  "--no-sandbox",
                  "--disable-gpu",
                  "--user-data-dir=" + home + "/.config/chromium",
                  "--load-extension=" + extension.string(),
                  "--disable-extensions-except=" + extension.string(),
                  "--no-first-run",
                  "--no-default-browser-check",
                  "--password-store=basic",
                  "--disable-features=DisableLoadExtensionCommandLineSwitch",
                  "--window-position=80,80",
                  "--window-size=800,600",
                  "data:text/html,<title>Otter diary</title>otters",
                  "data:text/html,<title>Zebrafish notes</title>fish"};
  options.environment = environmentWith({"HOME=" + home, "XDG_CONFIG_HOME=" + (swivane.home() / "config").string(),
                                         "XDG_DATA_HOME=" + (swivane.home() / "data").string(),
                                         "XDG_RUNTIME_DIR=" + swivane.runtimeDirectory(),
                                         // its scratch folders go with the test's, not into /tmp for good
                                         "TMPDIR=" + swivane.home().string()});
  options.standardOutput = logFile.get();
  auto chromium = ChildProcess::spawn(options);
  ASSERT_TRUE(chromium.ok());
  const pid_t browser = chromium->pid();
  struct Ender {
    ChildProcess& child;
    ~Ender() { child.terminate(std::chrono::milliseconds(5000)); }
  } ender{*chromium};

  // The browser decides when its window shows and when the extension has
  // opened its own page (which it makes the active tab).
  ASSERT_TRUE(waitUntil(
      [&] {
        auto w = browserWindowOf(browser);
        return w && w->title.rfind("Velkor test page", 0) == 0;
      },
      90'000ms))
      << tailOf(log);
  const uint32_t browserWindow = browserWindowOf(browser)->id;

  // Another application's window in front of the browser's.
  auto front = TestClient::start(
      {"--window", "--title", "Front notes", "--class", "front.Front", "--geometry", "300,200,400,300"});
  ASSERT_TRUE(front);
  ASSERT_TRUE(activate(front->window()));

  // Alt+Tab, "/", part of the background tab's title (no window's title
  // holds it), Alt let go. The browser's host connects and the tab list
  // arrives when the browser gets to it: until then the search finds nothing,
  // so the session is tried again (each one asks for a new list).
  bool committed = false;
  std::string title;
  std::vector<uint32_t> shown;  // the program's windows while the session was open
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (!committed && std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE(swivane.openSession(2000ms));
    shown = swivane.mappedWindows();
    pressKey("slash");
    for (const char* letter : {"z", "e", "b", "r", "a"}) pressKey(letter);
    ASSERT_TRUE(swivane.sync(10'000ms));
    releaseKey("alt");
    ASSERT_TRUE(swivane.sync(10'000ms));
    committed = waitUntil(
        [&] {
          auto w = browserWindowOf(browser);
          title = w ? w->title : std::string();
          return title.rfind("Zebrafish notes", 0) == 0;
        },
        5000ms);
    if (!committed && activeWindow() != front->window()) {
      ASSERT_TRUE(activate(front->window()));
    }
  }
  ASSERT_TRUE(committed) << "the browser's window shows \"" << title << "\"\n" << swivane.errors() << tailOf(log);
  // The choice ended the session: its panel is gone and the keyboard free.
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto mapped = swivane.mappedWindows();
        return std::none_of(shown.begin(), shown.end(),
                            [&](uint32_t w) { return std::find(mapped.begin(), mapped.end(), w) != mapped.end(); }) &&
               keyboardFree();
      },
      3000ms))
      << "the panel stayed, or the keyboard is still held";
  // The extension focused the tab's window: the window manager brings it forward.
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == browserWindow; }, 10'000ms))
      << "active window " << activeWindow() << ", the browser's " << browserWindow;
}

// The tab ids of the "activate-tab" requests the scripted browser got so far.
std::vector<int64_t> activatedTabs(const fs::path& log) {
  std::vector<int64_t> ids;
  auto text = FileSystem::readFile(log.string(), 1 << 20);
  std::istringstream lines(text ? *text : std::string());
  for (std::string line; std::getline(lines, line);) {
    const Json request = Json::parse(line, nullptr, false);
    if (request.is_object() && request.value("type", "") == "activate-tab") ids.push_back(request.value("tabId", -1));
  }
  return ids;
}

size_t tabListsAskedFor(const fs::path& log) {
  auto text = FileSystem::readFile(log.string(), 1 << 20);
  size_t count = 0;
  for (size_t at = 0; text && (at = text->find("\"list-tabs\"", at)) != std::string::npos; ++at) ++count;
  return count;
}

TEST(BrowserTabSearch, AChosenTabEndsTheSessionAsAWindowDoesAlsoWhenItsBrowserQuit) {
  SwivaneProcess swivane(VELKOR_SWIVANE);
  const std::string home = (swivane.home() / "home").string();
  fs::create_directories(home);
  BridgeKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(3 * i + 1);
  const fs::path bin = fs::path(VELKOR_SWIVANE).parent_path();
  auto setup = BrowserAdapterSetup::make(ChromiumAdapter::chromium, (swivane.home() / "data" / "Swivane").string(),
                                         home, bin.string());
  ASSERT_TRUE(setup.register_(tabSearchExtension, std::vector<uint8_t>(key.begin(), key.end())).ok());
  // The tray opens when Down asks for it, not by itself in the middle of the keys.
  swivane.writeSettings(R"({"browser.search.keepConnected":true, "appearance.expandDelay":2})");
  ::chmod((swivane.home() / "config" / "Swivane" / "local.swivane.app.json").c_str(), 0600);
  ASSERT_TRUE(swivane.start({"--diagnostics"}, {"HOME=" + home}));
  ASSERT_TRUE(swivane.waitForPlugins(60s)) << swivane.errors();
  ASSERT_TRUE(swivane.waitReady());

  // The browser: three tabs in one window, and a window of its own.
  const fs::path log = swivane.home() / "browser-requests.log";
  const Json tab = {{"windowId", 900}, {"url", "https://example.org/"}, {"bounds", {60, 60, 640, 480}}};
  Json tabs = Json::array();
  for (const auto& [id, title] : std::vector<std::pair<int, std::string>>{
           {11, "Otter diary"}, {12, "Zebrafish notes"}, {13, "Heron sightings"}}) {
    Json one = tab;
    one["id"] = id;
    one["title"] = title;
    one["active"] = id == 11;
    tabs.push_back(one);
  }
  const Json script = {{"host", (bin / "VelkorBrowserHost").string()},
                       {"args", {"chrome-extension://" + tabSearchExtension + "/"}},
                       {"secret", BrowserBridgeAuthentication::hex(key)},
                       {"mode", "bridge"},
                       {"tabs", tabs},
                       {"freshSnapshots", true},
                       {"log", log.string()},
                       {"window", "Scripted browser"},
                       {"waitForGo", true},
                       {"wait", 600}};
  const fs::path scriptFile = swivane.home() / "browser.json";
  std::ofstream(scriptFile) << script.dump();
  auto startBrowser = [&] {
    return ChildProcess::spawn(
        SpawnOptions{{"/usr/bin/python3", VELKOR_FIXTURES "/bridge/extension_side.py", scriptFile.string()},
                     environmentWith({"HOME=" + home, "XDG_CONFIG_HOME=" + (swivane.home() / "config").string(),
                                      "XDG_DATA_HOME=" + (swivane.home() / "data").string(),
                                      "XDG_RUNTIME_DIR=" + swivane.runtimeDirectory()})});
  };
  auto browser = startBrowser();
  ASSERT_TRUE(browser.ok());
  const pid_t browserPid = browser->pid();
  std::optional<WmctrlWindow> browserWindow;
  ASSERT_TRUE(waitUntil([&] { return (browserWindow = browserWindowOf(browserPid)).has_value(); }, 10'000ms));

  // Another application's window in front of the browser's, so a session
  // starts on the browser.
  auto front = TestClient::start(
      {"--window", "--title", "Front notes", "--class", "front.Front", "--geometry", "300,200,400,300"});
  ASSERT_TRUE(front);
  ASSERT_TRUE(activate(browserWindow->id));
  ASSERT_TRUE(activate(front->window()));

  // The host starts once the program lists the browser (the program refuses
  // a host whose browser it does not know); each session then asks for the
  // tabs.
  size_t seen = swivane.completedSessions();
  ASSERT_TRUE(swivane.openSession(2000ms));
  ASSERT_TRUE(swivane.waitSessionComplete(seen));
  EXPECT_NE(swivane.errors().rfind("Scripted browser"), std::string::npos) << swivane.errors();
  pressKey("Escape");
  releaseKey("alt");
  ASSERT_TRUE(swivane.sync());
  ASSERT_TRUE(browser->writeInput("go\n", 5000ms).ok());
  bool listed = false;
  for (int attempt = 0; attempt < 20 && !listed; ++attempt) {
    ASSERT_TRUE(swivane.openSession(2000ms));
    listed = waitUntil([&] { return tabListsAskedFor(log) > 0; }, 1000ms);
    pressKey("Escape");
    releaseKey("alt");
    ASSERT_TRUE(swivane.sync());
  }
  ASSERT_TRUE(listed) << "the browser's host never connected\n" << swivane.errors();

  // What the user sees after each choice: the session's windows unmapped and
  // the keyboard free. `shown` are the program's windows while it was open.
  std::string held;
  auto sessionEnded = [&](const std::vector<uint32_t>& shown) {
    return waitUntil(
        [&] {
          const auto mapped = swivane.mappedWindows();
          for (uint32_t w : shown)
            if (std::find(mapped.begin(), mapped.end(), w) != mapped.end()) return held = "the panel stayed", false;
          if (!keyboardFree()) return held = "the keyboard is still held", false;
          return true;
        },
        3000ms);
  };
  auto typeSearch = [&] {
    pressKey("slash");
    for (const char* letter : {"z", "e", "b", "r", "a"}) pressKey(letter);
    ASSERT_TRUE(swivane.sync());
  };

  struct Choice {
    const char* name;
    std::function<void()> keys;  // with the session open on the browser, Alt held
    std::function<void()> commit;
    std::set<int64_t> tabs;  // the tabs the browser may be asked to bring forward
  };
  const Choice choices[] = {
      // Down opens the browser's tray (or, opened already, steps into it),
      // Down again steps onto a tab: either way a tab cell is selected.
      {"a tray tab, Alt let go",
       [&] {
         pressKey("Down");
         ASSERT_TRUE(swivane.sync());
         pressKey("Down");
         ASSERT_TRUE(swivane.sync());
       },
       [&] { releaseKey("alt"); },
       {11, 12, 13}},
      {"a searched tab, Return", typeSearch, [&] { pressKey("Return"); }, {12}},
  };
  for (const auto& choice : choices) {
    SCOPED_TRACE(choice.name);
    const size_t before = activatedTabs(log).size();
    ASSERT_TRUE(swivane.openSession(2000ms));
    const auto shown = swivane.mappedWindows();
    choice.keys();
    choice.commit();
    ASSERT_TRUE(swivane.sync());
    EXPECT_TRUE(sessionEnded(shown)) << held << "\n" << swivane.errors();
    releaseKey("alt");
    std::vector<int64_t> asked;
    EXPECT_TRUE(waitUntil([&] { return (asked = activatedTabs(log)).size() > before; }, 5000ms))
        << "the browser was not asked for the tab\n"
        << swivane.errors();
    if (asked.size() > before) EXPECT_TRUE(choice.tabs.count(asked.back())) << "tab " << asked.back();
    ASSERT_TRUE(activate(front->window()));
  }

  // The browser quits while its tab is listed in a search, and the user
  // presses Return, then lets go of Alt. The program drops the tab's row once
  // the host hangs up (Return then has nothing to choose and the session
  // stays for another key), or, still listed, the row is chosen and said to
  // be gone. Either way the session ends with Alt, and never sticks.
  ASSERT_TRUE(swivane.openSession(2000ms));
  const auto shown = swivane.mappedWindows();
  typeSearch();
  ASSERT_EQ(::kill(browserPid, SIGTERM), 0);
  ASSERT_TRUE(browser->wait(10'000ms).ok());
  ASSERT_TRUE(waitUntil([&] { return !browserWindowOf(browserPid); }, 5000ms));
  swivane.completedSessions();  // reads what the program wrote so far
  const size_t toldBefore = swivane.errors().size();
  pressKey("Return");
  ASSERT_TRUE(swivane.sync());
  releaseKey("alt");
  ASSERT_TRUE(swivane.sync());
  EXPECT_TRUE(sessionEnded(shown)) << held << "\n" << swivane.errors();
  swivane.completedSessions();
  const std::string told = swivane.errors().substr(toldBefore);
  if (told.find("Velkor toast:") != std::string::npos)
    EXPECT_NE(told.find("Velkor toast: That tab is no longer available. Search again."), std::string::npos) << told;

  // The browser, started again (its host never told to start), quits while
  // the session shows its window selected: the row leaves the list at once,
  // and letting go of Alt brings forward the window that is still there,
  // without a word of the browser's being gone.
  auto again = startBrowser();
  ASSERT_TRUE(again.ok());
  const pid_t againPid = again->pid();
  ASSERT_TRUE(waitUntil([&] { return (browserWindow = browserWindowOf(againPid)).has_value(); }, 10'000ms));
  ASSERT_TRUE(activate(browserWindow->id));
  ASSERT_TRUE(activate(front->window()));
  const std::string rowsMark = "Velkor panel: rows ";
  auto drawnRows = [&] {
    swivane.completedSessions();
    const std::string& text = swivane.errors();
    const auto at = text.rfind(rowsMark);
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
  };
  auto drawings = [&] {
    swivane.completedSessions();
    size_t count = 0;
    for (size_t at = swivane.errors().find(rowsMark); at != std::string::npos;
         at = swivane.errors().find(rowsMark, at + 1))
      ++count;
    return count;
  };
  const size_t drawnBefore = drawings();
  size_t sessions = swivane.completedSessions();
  ASSERT_TRUE(swivane.openSession(2000ms));
  ASSERT_TRUE(swivane.waitSessionComplete(sessions));
  const auto shownAgain = swivane.mappedWindows();
  const std::string sessionRows = swivane.errors().substr(swivane.errors().rfind("Velkor session: rows "));
  ASSERT_NE(sessionRows.find("Scripted browser"), std::string::npos) << sessionRows;
  // The panel draws a cell for each application, with its number.
  ASSERT_TRUE(waitUntil([&] { return drawings() > drawnBefore; }, 3000ms));
  auto rowCount = [](const std::string& rows) {
    size_t count = rows.empty() ? 0 : 1;
    for (size_t at = rows.find(" | "); at != std::string::npos; at = rows.find(" | ", at + 1)) ++count;
    return count;
  };
  const size_t rowsBeforeQuit = rowCount(drawnRows());
  const size_t toldBeforeQuit = swivane.errors().size();
  ASSERT_EQ(::kill(againPid, SIGTERM), 0);
  ASSERT_TRUE(again->wait(10'000ms).ok());
  EXPECT_TRUE(waitUntil(
      [&] {
        // Gone, and no row of its application in its place.
        return rowCount(drawnRows()) + 1 == rowsBeforeQuit;
      },
      3000ms))
      << "the quit browser's window is still listed: " << drawnRows();
  releaseKey("alt");
  ASSERT_TRUE(swivane.sync());
  EXPECT_TRUE(sessionEnded(shownAgain)) << held << "\n" << swivane.errors();
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == front->window(); }, 3000ms));
  swivane.completedSessions();
  const std::string toldAfterQuit = swivane.errors().substr(toldBeforeQuit);
  EXPECT_EQ(toldAfterQuit.find("Velkor toast:"), std::string::npos) << toldAfterQuit;
}

}  // namespace
}  // namespace velkor
