// Letters bound to plugins in the real program on the test display: a plugin
// that closes the selected window closes the chosen terminal, whether the
// plugin of the window-actions feature is there, gone, broken or switched off;
// a plugin's letter that the feature's own letters shadow follows the feature
// switched on and off in the settings file by hand, and a letter edited there
// by hand is bound at once; and a plugin link starts
// the user's default handler (a stand-in that records what it was given)
// through the freedesktop handler lookup.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;
namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text, fs::perms mode) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  fs::permissions(path, mode);
}

// A terminal showing `title`; its window once the window manager lists it.
struct Terminal {
  std::optional<ChildProcess> process;
  uint32_t window = 0;
};

Terminal openTerminal(const std::string& title) {
  Terminal t;
  SpawnOptions options;
  options.argv = {"xterm", "-T", title, "-geometry", "60x10", "-e", "sleep", "600"};
  auto child = ChildProcess::spawn(options);
  if (!child) return t;
  t.process.emplace(std::move(child.value()));
  // The client list is read in-process while the terminal starts; wmctrl,
  // which names the windows, only once the list has grown.
  const size_t before = managedWindows().size();
  waitUntil(
      [&] {
        if (managedWindows().size() <= before) return false;
        for (const auto& w : wmctrlList())
          if (w.title == title) t.window = w.id;
        return t.window != 0;
      },
      10000ms);
  return t;
}

size_t occurrencesOf(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// Minimized: the window manager says the window is iconic.
bool minimized(uint32_t window) {
  const auto state = cardinalProperty(window, "WM_STATE");
  return !state.empty() && state.front() == 3;
}

bool listed(const std::string& title) {
  for (const auto& w : wmctrlList())
    if (w.title == title) return true;
  return false;
}

// Alt+Tab until the panel is up, the letter, Alt let go; retried while the
// first plugin pass may still be binding the letter.
bool typeInSession(SwivaneProcess& swivane, const std::string& letter, const std::function<bool()>& done,
                   const std::function<void()>& reset) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (!swivane.openSession()) return false;
    pressKey(letter);
    releaseKey("alt");
    if (waitUntil(done, 4000ms)) return true;
    if (swivane.panelShown()) {
      pressKey("Escape");
      waitUntil([&] { return !swivane.panelShown(); }, 2000ms);
    }
    reset();
  }
  return false;
}

// What the plugin folder and the settings say of the window-actions feature
// before the letter is typed, one program start for all of them: the feature
// gives the panel its own letters and menu items, while a plugin's requests go
// to the same window actions whatever state the feature is in. A plugin that
// asks for one of the feature's letters gets it only while the feature is off.
enum class ActionOutcome { closed, minimized };
struct FeatureCase {
  const char* state;
  // The feature's plugin file as it is now (none: removed).
  std::optional<std::string> featurePlugin;
  // The settings file as it is now.
  std::string settings;
  // Each plugin pass is told on standard error: what this one says.
  std::string passSays;
  // The letter typed and what it does to the selected terminal.
  const char* letter = "k";
  ActionOutcome outcome = ActionOutcome::closed;
};

TEST(SwivanePluginActionsTest, APluginBoundToALetterClosesTheSelectedTerminalWhateverTheWindowActionsFeature) {
  SwivaneProcess swivane(VELKOR_SWIVANE);
  installPlugins(swivane, "close-selected.js", "var shortcut = 'k';\nfunction run() { windowAction('close'); }\n");
  swivane.writeSettings("{}");
  const fs::path folder = swivane.home() / "data" / "Swivane" / "Plugins";
  // W is the feature's "Close window" while it is on.
  writeFile(folder / "minimize-on-w.js", "var shortcut = 'w';\nfunction run() { windowAction('minimize'); }\n",
            fs::perms::owner_read | fs::perms::owner_write);
  const fs::path preferences = swivane.home() / "config" / "Swivane" / "local.swivane.app.json";
  std::string bundled;
  {
    std::ifstream in(folder / "window-actions.js");
    bundled.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_FALSE(bundled.empty());

  Terminal keeping = openTerminal("Keep me");
  ASSERT_TRUE(keeping.window) << "no terminal window";
  ASSERT_TRUE(swivane.start({"--diagnostics"}));
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  const std::string first = swivane.errorsUntil(" features loaded\n", 2000ms);
  const int features = std::atoi(first.c_str() + first.find("Velkor plugins: ") + 16);
  ASSERT_GT(features, 1) << first;
  const std::string all = "Velkor plugins: " + std::to_string(features) + " features loaded";
  const std::string lacking = "Velkor plugins: " + std::to_string(features - 1) + " features loaded";
  const FeatureCase cases[] = {
      {"on", bundled, "{}", all},
      {"plugin missing", std::nullopt, "{}", lacking},
      {"plugin broken", "var featurePlugin = {id: 'window-actions',\n", "{}", "window-actions.js: "},
      {"switched off", bundled, R"({"plugin.window-actions.enabled": false})", all},
      // Edited by hand with no change of the folder: W is the feature's
      // again, then the plugin's again.
      {"switched on by hand", bundled, "{}", "", "w", ActionOutcome::closed},
      {"switched off by hand", bundled, R"({"plugin.window-actions.enabled": false})", "", "w",
       ActionOutcome::minimized},
      // A plugin's letter edited by hand is bound at once, as one saved from
      // the shortcut dialog: moved to J; then to W, which the other plugin
      // holds (told as a clash, W stays the other's); then the override
      // removed, K as the file declares it.
      {"off, K moved to J by hand", bundled,
       R"({"plugin.window-actions.enabled": false, "plugin.shortcut.close-selected.js": "j"})", "", "j"},
      {"off, J moved to the held W by hand", bundled,
       R"({"plugin.window-actions.enabled": false, "plugin.shortcut.close-selected.js": "w"})",
       "close-selected.js: shortcut W is already in use", "w", ActionOutcome::minimized},
      {"off, back to its own K by hand", bundled, R"({"plugin.window-actions.enabled": false})", "", "k"},
  };
  std::optional<std::string> featurePlugin = bundled;
  std::string settings = "{}";
  // Each applied pass and each switch changed says what is loaded.
  size_t told = 1;
  for (const FeatureCase& c : cases) {
    SCOPED_TRACE(std::string("window-actions feature ") + c.state);
    if (c.settings != settings) {
      // A switch edited by hand is followed once the file settles, as one
      // flipped in the settings window.
      const bool checkSaid = c.featurePlugin == featurePlugin && !c.passSays.empty();
      const size_t said = checkSaid ? occurrencesOf(swivane.errors(), c.passSays) : 0;
      replacePreferencesFile(preferences, settings = c.settings);
      swivane.errorsUntilCount("Velkor plugins: ", ++told, 5000ms);
      if (checkSaid) {
        const std::string text = swivane.errorsUntilCount(c.passSays, said + 1, 2000ms);
        ASSERT_GT(occurrencesOf(text, c.passSays), said) << text;
      }
    }
    if (c.featurePlugin != featurePlugin) {
      // The settings are read again at once, the folder a second after its
      // change: the pass sees both.
      featurePlugin = c.featurePlugin;
      if (featurePlugin)
        writeFile(folder / "window-actions.js", *featurePlugin, fs::perms::owner_read | fs::perms::owner_write);
      else
        fs::remove(folder / "window-actions.js");
      const size_t said = occurrencesOf(swivane.errors(), c.passSays);
      swivane.errorsUntilCount("Velkor plugins: ", ++told, 20000ms);
      const std::string text = swivane.errorsUntilCount(c.passSays, said + 1, 2000ms);
      ASSERT_GT(occurrencesOf(text, c.passSays), said) << text;
    }
    // The terminal used just before "Keep me": Alt+Tab selects it.
    const std::string title = std::string("Close me, feature ") + c.state;
    Terminal closing = openTerminal(title);
    ASSERT_TRUE(closing.window) << "no terminal window";
    ASSERT_TRUE(activate(closing.window) && activate(keeping.window));
    // A terminal whose window is closed ends.
    const bool done = typeInSession(
        swivane, c.letter,
        [&] {
          return c.outcome == ActionOutcome::closed ? closing.process->tryWait().has_value()
                                                    : minimized(closing.window);
        },
        [&] {
          activate(closing.window);
          activate(keeping.window);
        });
    EXPECT_TRUE(done) << c.letter << " did not leave the terminal "
                      << (c.outcome == ActionOutcome::closed ? "closed" : "minimized")
                      << "; standard error: " << swivane.errorsUntil("\n", 200ms);
    if (c.outcome == ActionOutcome::minimized) {
      EXPECT_FALSE(closing.process->tryWait().has_value()) << "the terminal was closed";
      (void)closing.process->kill();
    }
    // Gone from the client list, read in-process.
    EXPECT_TRUE(waitUntil([&] {
      const auto windows = managedWindows();
      return std::find(windows.begin(), windows.end(), closing.window) == windows.end();
    }));
    EXPECT_TRUE(listed("Keep me"));
  }
}

TEST(SwivanePluginActionsTest, APluginLinkStartsTheDefaultHandler) {
  SwivaneProcess swivane(VELKOR_SWIVANE);
  const fs::path home = swivane.home();
  installPlugins(swivane, "open-link.js",
                 "var shortcut = 'k';\nfunction run() { openURL('https://example.com/velkor?q=a%20b&x=1', ''); }\n");
  // The user's default handler for web addresses, found the freedesktop way:
  // mimeapps.list names a desktop entry whose program records its arguments.
  const fs::path handler = home / "handler.sh";
  writeFile(handler,
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/opened.tmp\" && mv \"$HOME/opened.tmp\" \"$HOME/opened\"\n",
            fs::perms::owner_all);
  writeFile(home / "data" / "applications" / "velkor-test-browser.desktop",
            "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + handler.string() +
                " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n",
            fs::perms::owner_read | fs::perms::owner_write);
  writeFile(home / "config" / "mimeapps.list",
            "[Default Applications]\nx-scheme-handler/https=velkor-test-browser.desktop\n"
            "x-scheme-handler/http=velkor-test-browser.desktop\n",
            fs::perms::owner_read | fs::perms::owner_write);
  auto apps = frontAndPrevious();
  ASSERT_TRUE(apps.first && apps.second);

  ASSERT_TRUE(swivane.start({"--diagnostics"}, {"HOME=" + home.string(), "BROWSER", "XDG_CURRENT_DESKTOP"}));
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  const fs::path opened = home / "opened";
  const bool started = typeInSession(
      swivane, "k", [&] { return fs::exists(opened); }, [&] { activate(apps.first->window()); });
  ASSERT_TRUE(started) << "the handler was not started; standard error: " << swivane.errorsUntil("\n", 200ms);
  std::ifstream in(opened);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "https://example.com/velkor?q=a%20b&x=1\n");
}

}  // namespace
}  // namespace velkor
