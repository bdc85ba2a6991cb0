// A real browser on the test display: Chromium with the test extension,
// paired with the real program through the pairing its own set-up stores and
// its real browser host. A background tab found by typing part of its title
// and committed by letting go of Alt becomes the browser's active tab, and
// the browser's window comes forward over the one that was in front.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "bridge/BrowserAdapterSetup.h"
#include "bridge/BrowserBridgeAuthentication.h"
#include "foundation/Files.h"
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
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (!committed && std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE(swivane.openSession(2000ms));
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
  // The extension focused the tab's window: the window manager brings it forward.
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == browserWindow; }, 10'000ms))
      << "active window " << activeWindow() << ", the browser's " << browserWindow;
}

}  // namespace
}  // namespace velkor
