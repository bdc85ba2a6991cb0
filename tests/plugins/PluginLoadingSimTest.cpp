// Plugin loading on virtual time with the real runner: the first start with
// the bundled plugins, the two-poll confirmation of folder changes, the last
// good declarations of failing files, letter bindings and their clashes, the
// files the scan refuses, the switches, the Plugins submenu, the shortcut
// dialog and the bundled-plugin request.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>

#include "PluginTestSupport.h"
#include "foundation/DeterministicExecutors.h"
#include "foundation/VirtualMainLoop.h"
#include "platform/PreferenceReaders.h"
#include "platform/sim/MemoryPreferences.h"
#include "plugins/PluginController.h"

namespace velkor {
namespace {

using namespace plugintest;
namespace fs = std::filesystem;

std::string feature(const std::string& id, const std::string& extra = "") {
  return "var featurePlugin = {id: '" + id + "'" + extra + "};\n";
}
std::string action(const std::string& letter) {
  return "var shortcut = '" + letter + "';\nfunction run() { windowAction('minimize'); }\n";
}

class PluginLoading : public ::testing::Test {
 protected:
  PluginLoading() {
    folder = home / "Plugins";
    build({});
    // Stands in for the program's watch of the folder: a look each second.
    loop.addTimer(1.0, true, false, [this] { controller->pollPluginChanges(); });
  }
  // `inspector` empty: the real runner, with a time limit a loaded test
  // machine cannot reach (the limit itself is the host client's test).
  void build(PluginController::Inspector inspector) {
    if (!inspector)
      inspector = [](const std::string& script) {
        return PluginHostClient::invoke(VELKOR_PLUGIN_HOST, "inspect", script, 30.0);
      };
    PluginPaths paths{folder, VELKOR_PLUGIN_HOST, VELKOR_BUNDLED_PLUGINS, ::getuid()};
    controller = PluginController::create(paths, preferences, executors.executors(), std::move(inspector));
    PluginHooks hooks;
    hooks.setFeatureMenu = [this](const std::vector<FeatureMenuItem>& items) { menu = items; };
    hooks.showStatusToast = [this](const std::string& text) { toasts.push_back(text); };
    hooks.refreshProfiles = [this] { ++profileRefreshes; };
    hooks.runShortcutDialog =
        [this](
            const std::vector<std::pair<std::string, std::string>>& rows) -> std::optional<std::vector<std::string>> {
      dialogRows = rows;
      return dialogAnswer;
    };
    hooks.showAlert = [this](const PluginBindings::DialogAlert& alert) { alerts.push_back(alert); };
    controller->setHooks(hooks);
  }

  void makeFolder() {
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
  }
  void write(const std::string& name, const std::string& text, unsigned mode = 0600) {
    writeFile(folder + "/" + name, text, mode);
  }
  void load() {
    controller->loadPlugins();
    executors.settle();
  }
  // One poll tick of the timer, with its background work.
  void tick() {
    loop.advance(1.0);
    executors.settle();
  }
  std::string errors() const { return controller->pluginError.value_or(""); }

  TempFolder home;
  std::string folder;
  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  MemoryPreferences preferences;
  std::shared_ptr<PluginController> controller;
  std::vector<FeatureMenuItem> menu;
  std::vector<std::string> toasts;
  std::vector<PluginBindings::DialogAlert> alerts;
  std::vector<std::pair<std::string, std::string>> dialogRows;
  std::optional<std::vector<std::string>> dialogAnswer;
  int profileRefreshes = 0;
};

TEST_F(PluginLoading, AFirstStartCopiesTheBundledPluginsAndTurnsEveryFeatureOn) {
  ASSERT_FALSE(fs::exists(folder));
  EXPECT_FALSE(controller->featureEnabled("search")) << "nothing is on before the first pass";
  load();
  ASSERT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  size_t copied = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    ++copied;
    EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(copied, 18u);
  EXPECT_FALSE(fs::exists(fs::path(folder).parent_path() / ".velkor-first-run-")) << "no staging folder";
  for (const char* id :
       {"layouts", "appearance", "search", "hotkeys", "command-line", "gestures", "fast-search", "groups", "favorites",
        "display", "sidebar", "navigation", "window-actions", "menu-switcher", "quicklook", "shortcuts"})
    EXPECT_TRUE(controller->featureEnabled(id)) << id;
  EXPECT_EQ(errors(), "");
  EXPECT_FALSE(controller->pluginError.has_value()) << "no errors is absent, not empty";
  ASSERT_EQ(controller->plugins.size(), 2u);
  EXPECT_EQ(controller->plugins.at("n").file, "minimize-selected.js");
  EXPECT_EQ(controller->plugins.at("o").file, "search-title.js");
  // The hotkeys plugin's defaults reach the settings that read them.
  auto hotkeys = controller->feature("hotkeys");
  ASSERT_TRUE(hotkeys);
  EXPECT_EQ(readString(hotkeys->at("triggerKey")), "tab");
  ASSERT_EQ(menu.size(), 16u);
  EXPECT_EQ(menu.front(), (FeatureMenuItem{"appearance", "Appearance", true})) << "ascending by id";
  EXPECT_EQ(profileRefreshes, 1);

  // A second start finds the folder and copies nothing.
  fs::remove(folder + "/search.js");
  load();
  EXPECT_FALSE(fs::exists(folder + "/search.js"));
  EXPECT_FALSE(controller->featureEnabled("search"));
}

TEST_F(PluginLoading, AChangeIsInspectedWhenTwoPollsInARowSeeIt) {
  makeFolder();
  write("a.js", feature("layouts"));
  load();
  ASSERT_TRUE(controller->featureEnabled("layouts"));
  const int applied = controller->appliedInspections;

  write("b.js", feature("search"));
  tick();
  EXPECT_TRUE(controller->pendingPluginSnapshot.has_value());
  EXPECT_FALSE(controller->featureEnabled("search")) << "seen once: not yet";
  tick();
  EXPECT_TRUE(controller->featureEnabled("search"));
  EXPECT_EQ(controller->appliedInspections, applied + 1);
  tick();
  EXPECT_EQ(controller->appliedInspections, applied + 1) << "the same folder again changes nothing";

  // Edited on every poll: never inspected until it settles.
  for (int i = 0; i < 5; ++i) {
    write("b.js", feature("search") + "// " + std::to_string(i));
    tick();
  }
  EXPECT_EQ(controller->appliedInspections, applied + 1);
  tick();
  EXPECT_EQ(controller->appliedInspections, applied + 2);

  // Changed and changed back between polls: forgotten.
  write("b.js", feature("search", ", name: 'Other'"));
  tick();
  write("b.js", feature("search") + "// 4");
  tick();
  EXPECT_FALSE(controller->pendingPluginSnapshot.has_value());
  tick();
  EXPECT_EQ(controller->appliedInspections, applied + 2);

  // A deleted file is a change like any other.
  fs::remove(folder + "/b.js");
  tick();
  tick();
  EXPECT_FALSE(controller->featureEnabled("search"));
}

TEST_F(PluginLoading, AFailingFileKeepsItsLastGoodDeclarations) {
  makeFolder();
  write("m.js", feature("appearance") + action("k"));
  load();
  ASSERT_TRUE(controller->featureEnabled("appearance"));
  write("m.js", "var featurePlugin = {id: 'appearance'");
  load();
  EXPECT_EQ(errors(), "m.js: SyntaxError: Unexpected end of script") << "the runner's own text";
  EXPECT_TRUE(controller->featureEnabled("appearance")) << "kept from the last good inspection";
  EXPECT_EQ(controller->plugins.count("k"), 1u) << "its action keeps its letter";

  // Another file that sorts first now declares it: that one wins, nothing is carried over.
  write("a.js", feature("appearance", ", name: 'Mine'"));
  load();
  EXPECT_EQ(controller->featureSources.at("appearance"), "a.js");
  EXPECT_EQ(errors(), "m.js: SyntaxError: Unexpected end of script");

  write("z.js", feature("appearance"));
  write("bad.js", std::string("var x = '\xE9';"));  // Latin-1
  load();
  EXPECT_EQ(
      errors(),
      "bad.js: file is not UTF-8; m.js: SyntaxError: Unexpected end of script; z.js: duplicate feature appearance");
}

// Several failing files on one line: a message's own full stop does not
// stand before the "; " that joins it to the next ("…stopped; …").
TEST_F(PluginLoading, FailuresOnOneLineShowOneMarkBetweenTwo) {
  using Kind = PluginHostFailure::Kind;
  build([](const std::string& script) -> Result<Json, PluginHostFailure> {
    if (script.starts_with("// hangs")) return fail(PluginHostFailure::of(Kind::timeout));
    if (script.starts_with("// floods")) return fail(PluginHostFailure::of(Kind::invalidResponse));
    if (script.starts_with("// throws")) return fail(PluginHostFailure::scriptError("Error: no."));
    return PluginHostClient::invoke(VELKOR_PLUGIN_HOST, "inspect", script, 30.0);
  });
  makeFolder();
  write("a.js", "// hangs\n");
  write("b.js", "// " + std::string(600 * 1024, 'x') + "\n");
  write("c.js", "// floods\n");
  write("d.js", "// throws\n");
  write("e.js", feature("search"));
  load();
  EXPECT_EQ(errors(),
            "a.js: Plugin took too long and was stopped; b.js: Plugin request is invalid or too large; c.js: Plugin "
            "helper returned an invalid response; d.js: Error: no.");
  EXPECT_TRUE(controller->featureEnabled("search")) << "the other plugins stay";
}

TEST_F(PluginLoading, LettersGoToTheirFirstOwnerAndClashesAreReported) {
  makeFolder();
  write("a.js", action("x"));
  write("b.js", action("x"));
  load();
  EXPECT_EQ(controller->plugins.at("x").file, "a.js");
  EXPECT_EQ(errors(), "b.js: shortcut X is already in use");

  write("0.js", action("x"));
  load();
  EXPECT_EQ(controller->plugins.at("x").file, "a.js") << "the owner keeps its letter";
  EXPECT_EQ(errors(), "0.js: shortcut X is already in use; b.js: shortcut X is already in use");

  controller->changePlugin("action:a.js", false);
  EXPECT_EQ(readBool(preferences.get("plugin.action.a.js.enabled")), false);
  EXPECT_EQ(controller->plugins.at("x").file, "0.js") << "the letter is freed at once";
  EXPECT_EQ(errors(), "b.js: shortcut X is already in use");

  // A built-in letter while its feature is on, then after the feature is switched off.
  write("w.js", action("w") + feature("window-actions"));
  write("upper.js", action("q"));
  preferences.set("plugin.shortcut.upper.js", std::string("Q"));
  load();
  EXPECT_NE(errors().find("w.js: W is used by Close window"), std::string::npos) << errors();
  EXPECT_NE(errors().find("upper.js: shortcut must be a letter A\u2013Z"), std::string::npos) << errors();
  controller->toggleFeature("window-actions");
  EXPECT_EQ(controller->plugins.at("w").file, "w.js");
}

// Switches stored by another program (the settings file edited by hand): the
// letters and the menu follow them as after a flip in the Plugins pane.
TEST_F(PluginLoading, SwitchesChangedElsewhereBindTheLettersAgain) {
  makeFolder();
  write("w.js", action("w") + feature("window-actions"));
  write("k.js", action("k"));
  preferences.set("plugin.action.k.js.enabled", false);
  load();
  EXPECT_FALSE(controller->plugins.contains("k")) << "switched off before the load";
  EXPECT_FALSE(controller->plugins.contains("w")) << "the feature's own letter";
  const int refreshes = profileRefreshes;

  preferences.set("panel.position", std::string("top"));
  controller->switchesChangedElsewhere({"panel.position"});
  EXPECT_EQ(profileRefreshes, refreshes) << "no switch among the keys: nothing follows";

  preferences.set("plugin.action.k.js.enabled", true);
  preferences.set("plugin.window-actions.enabled", false);
  controller->switchesChangedElsewhere({"plugin.action.k.js.enabled", "plugin.window-actions.enabled"});
  EXPECT_EQ(controller->plugins.at("k").file, "k.js");
  EXPECT_EQ(controller->plugins.at("w").file, "w.js");
  EXPECT_EQ(errors(), "");
  ASSERT_EQ(menu.size(), 1u);
  EXPECT_FALSE(menu[0].on);
  EXPECT_EQ(profileRefreshes, refreshes + 1) << "one edit, one rebuild";

  preferences.set("plugin.window-actions.enabled", true);
  controller->switchesChangedElsewhere({"plugin.window-actions.enabled"});
  EXPECT_FALSE(controller->plugins.contains("w"));
  EXPECT_EQ(errors(), "w.js: W is used by Close window");
  EXPECT_TRUE(menu[0].on);
}

TEST_F(PluginLoading, TheScanTakesOnlyFilesNobodyElseCanChangeAndFollowsLinksToThem) {
  makeFolder();
  write("a.js", feature("search"));
  write("b.js", feature("layouts"));
  write("big.js", "//" + std::string(524'287, 'x'));
  write("fits.js", "//" + std::string(524'286, 'x'));
  write("Upper.JS", feature("groups"));
  write("notes.js.bak", feature("favorites"));
  fs::create_directory(folder + "/dir.js");
  ASSERT_EQ(::mkfifo((folder + "/pipe.js").c_str(), 0600), 0);
  load();
  EXPECT_TRUE(controller->featureEnabled("search"));
  EXPECT_TRUE(controller->featureEnabled("groups")) << "Upper.JS is a plugin file";
  EXPECT_FALSE(controller->featureEnabled("favorites"));
  EXPECT_EQ(errors(), "big.js: Plugin request is invalid or too large.");

  // a.js becomes a link to a file of the user's with another feature; b.js
  // becomes writable by a group that is not the user's own.
  const std::string elsewhere = home / "elsewhere.js";
  writeFile(elsewhere, feature("navigation"));
  fs::remove(folder + "/a.js");
  fs::create_symlink(elsewhere, folder + "/a.js");
  ASSERT_EQ(::chown((folder + "/b.js").c_str(), ::getuid(), 65534), 0);
  ::chmod((folder + "/b.js").c_str(), 0620);
  load();
  EXPECT_EQ(errors(), "b.js: plugin file can be changed by other users; to fix it, run: chmod go-w '" + folder +
                          "/b.js'; big.js: Plugin request is invalid or too large.");
  EXPECT_TRUE(controller->featureEnabled("navigation")) << "a link is followed to the user's own file";
  EXPECT_FALSE(controller->featureEnabled("search"));
  EXPECT_FALSE(controller->featureEnabled("layouts")) << "a refused file's declarations go as if it were removed";

  // A folder another group can write: nothing in it is read, and the
  // folder's fault is said once, not once per file.
  ASSERT_EQ(::chown(folder.c_str(), ::getuid(), 65534), 0);
  ::chmod(folder.c_str(), 0770);
  controller->loadPlugins();
  executors.settle();
  EXPECT_EQ(errors(), "plugin folder can be changed by other users; to fix it, run: chmod go-w '" + folder +
                          "'; b.js: plugin file can be changed by other users; to fix it, run: chmod go-w '" + folder +
                          "/b.js'")
      << "b.js is also at fault of its own";
  ::chmod(folder.c_str(), 0700);
}

// The plugin folder as users keep it: a folder of their own, or a link to one
// (dotfiles kept elsewhere); a link to a folder others can change or that is
// not theirs is refused with its reason and fix, said once.
TEST_F(PluginLoading, APluginFolderThatIsALinkIsTakenOnTheFolderTermsOfItsTarget) {
  struct Case {
    const char* name;
    mode_t mode;
    gid_t group;  // the target's group; 0 keeps it
    uid_t owner;  // the target's owner; 0 keeps the user
    bool link;
    bool loads;
    std::string error;  // with T for the target and L for the link
  };
  const Case cases[] = {
      {"a private folder", 0700, 0, 0, false, true, ""},
      {"a folder others can write", 0777, 0, 0, false, false,
       "plugin folder can be changed by other users; to fix it, run: chmod go-w 'L'"},
      {"a link to a private folder", 0700, 0, 0, true, true, ""},
      {"a link to a folder another group can write", 0770, 65534, 0, true, false,
       "plugin folder is a link to a folder other users can change; to fix it, run: chmod go-w 'T'"},
      {"a link to another user's folder", 0755, 0, 65534, true, false,
       "plugin folder is a link to 'T', a folder that is not yours; to fix it, link to a folder of your own "
       "instead, or run: rm 'L'"},
  };
  const std::string target = (home.path() / "dotfiles" / "Plugins").string();
  fs::create_directories(target);
  const std::string shown = fs::canonical(target).string();  // as the system names what was opened
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::remove_all(home / "dotfiles");
    const std::string real = c.link ? target : folder;
    fs::create_directories(real);
    for (const char* name : {"a.js", "b.js", "c.js"})
      writeFile(real + "/" + name, feature(name[0] == 'a' ? "search" : name[0] == 'b' ? "layouts" : "groups"));
    if (c.link) fs::create_symlink(target, folder);
    if (c.group) ASSERT_EQ(::chown(real.c_str(), ::getuid(), c.group), 0);
    if (c.owner) ASSERT_EQ(::chown(real.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
    load();
    EXPECT_FALSE(controller->pluginScanError.has_value()) << *controller->pluginScanError;
    for (const char* id : {"search", "layouts", "groups"}) EXPECT_EQ(controller->featureEnabled(id), c.loads) << id;
    std::string expected = c.error;
    for (auto [mark, path] : {std::pair{'T', shown}, std::pair{'L', folder}})
      if (auto at = expected.find(std::string("'") + mark + "'"); at != std::string::npos)
        expected.replace(at + 1, 1, path);
    EXPECT_EQ(errors(), expected);
    ::chmod(real.c_str(), 0700);
  }
}

// What the program makes in the plugin folder has its modes whatever the
// umask: on first use, and when missing bundled plugins are added to a
// folder that was deleted.
TEST_F(PluginLoading, ThePluginFolderIsPrivateWhateverTheUmask) {
  for (const mode_t mask : {mode_t(002), mode_t(022), mode_t(077), mode_t(0277)}) {
    SCOPED_TRACE(mask);
    fs::remove_all(home.path() / "Plugins");
    for (const bool firstUse : {true, false}) {
      SCOPED_TRACE(firstUse ? "first use" : "added to a deleted folder");
      fs::remove_all(folder);
      const mode_t previous = ::umask(mask);
      if (firstUse) {
        load();
      } else {
        controller->installMissingBundledPlugins();
        executors.settle();
      }
      ::umask(previous);
      struct stat info {};
      ASSERT_EQ(::stat(folder.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0700u);
      size_t files = 0;
      for (const auto& entry : fs::directory_iterator(folder)) {
        ++files;
        ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << entry.path();
      }
      EXPECT_EQ(files, 18u);
      EXPECT_TRUE(controller->featureEnabled("search")) << "every bundled plugin loads from it";
      EXPECT_EQ(errors(), "");
    }
  }
}

TEST_F(PluginLoading, AnUnreadableFolderKeepsThePluginsAndSaysSoOnce) {
  makeFolder();
  write("a.js", feature("search"));
  load();
  fs::rename(folder, folder + ".away");
  int rebuilt = 0;
  PluginHooks hooks;
  hooks.refreshPluginSettings = [&] { ++rebuilt; };
  controller->setHooks(hooks);
  tick();
  tick();
  EXPECT_EQ(controller->pluginScanError, "Couldn\u2019t read the plugins folder");
  EXPECT_EQ(rebuilt, 1) << "the pane is rebuilt once, not on every failing poll";
  EXPECT_TRUE(controller->featureEnabled("search"));
  fs::rename(folder + ".away", folder);
  tick();
  EXPECT_FALSE(controller->pluginScanError.has_value());
}

TEST_F(PluginLoading, SwitchesAndTheFeatureMenu) {
  makeFolder();
  write("s.js", feature("sidebar", ", name: 'Zebra Sidebar'"));
  write("t.js", feature("appearance", ", name: 5"));
  load();
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0], (FeatureMenuItem{"appearance", "appearance", true})) << "a name that is not text: the id";
  EXPECT_EQ(menu[1], (FeatureMenuItem{"sidebar", "Zebra Sidebar", true}));

  controller->changePlugin("feature:sidebar", false);
  EXPECT_EQ(readBool(preferences.get("plugin.sidebar.enabled")), false);
  EXPECT_FALSE(menu[1].on);
  controller->changePlugin("other:sidebar", true);
  EXPECT_EQ(readBool(preferences.get("plugin.sidebar.enabled")), false);

  controller->toggleFeature("sidebar");
  EXPECT_TRUE(controller->featureEnabled("sidebar"));
  controller->toggleFeature("appearance");
  EXPECT_FALSE(controller->featureEnabled("appearance"));
  EXPECT_FALSE(menu[0].on);

  fs::remove(folder + "/s.js");
  fs::remove(folder + "/t.js");
  load();
  EXPECT_TRUE(menu.empty());
}

TEST_F(PluginLoading, TheShortcutDialogChecksThenSavesAndReloads) {
  makeFolder();
  write("alpha.js", action("k"));
  write("beta.js", action("j"));
  write("gamma.js", action("l"));
  write("wa.js", feature("window-actions"));
  load();
  preferences.set("plugin.action.gamma.js.enabled", false);

  struct Case {
    std::vector<std::string> typed;
    std::optional<PluginBindings::DialogAlert> alert;
  };
  const Case cases[] = {
      {{"k", "k", "j"}, PluginBindings::DialogAlert{"Choose a different letter for each shortcut", ""}},
      {{"k", "j", ""}, PluginBindings::DialogAlert{"Choose a different letter for each shortcut", ""}},
      {{"q", "j", "l"},
       PluginBindings::DialogAlert{"Q is used by Quit app", "Choose another letter or disable that built-in action."}},
      {{" X ", "j", "j"}, std::nullopt},  // duplicates count only among enabled actions
  };
  for (const auto& c : cases) {
    alerts.clear();
    dialogAnswer = c.typed;
    controller->configureShortcuts();
    executors.settle();
    ASSERT_EQ(dialogRows.size(), 3u);
    EXPECT_EQ(dialogRows[0], (std::pair<std::string, std::string>{"alpha", "k"}));
    if (c.alert) {
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0], *c.alert);
      EXPECT_FALSE(preferences.get("plugin.shortcut.alpha.js"));
    } else {
      EXPECT_TRUE(alerts.empty());
    }
  }
  EXPECT_EQ(readString(preferences.get("plugin.shortcut.alpha.js")), "x");
  EXPECT_EQ(readString(preferences.get("plugin.shortcut.gamma.js")), "j");
  EXPECT_EQ(controller->plugins.at("x").file, "alpha.js") << "the reload bound the new letter";
}

TEST_F(PluginLoading, AddingMissingBundledPluginsReportsWhatHappened) {
  load();
  controller->installMissingBundledPlugins();
  EXPECT_TRUE(controller->bundledPluginInstallInProgress);
  controller->installMissingBundledPlugins();  // a second click does nothing
  executors.settle();
  EXPECT_EQ(toasts, std::vector<std::string>{"All bundled plugins are already present."});
  fs::remove(folder + "/search.js");
  fs::remove(folder + "/layouts.js");
  load();
  EXPECT_FALSE(controller->featureEnabled("search"));
  controller->installMissingBundledPlugins();
  executors.settle();
  EXPECT_EQ(toasts.back(), "Added 2 missing plugins.");
  EXPECT_TRUE(controller->featureEnabled("search")) << "plugins were reloaded";
  EXPECT_FALSE(controller->bundledInstallError.has_value());

  // A failure is kept for the Plugins pane, naming the folder and why, until
  // the next request; the toast alone passes unseen.
  fs::rename(folder, folder + ".away");
  writeFile(folder, "not a folder");
  controller->installMissingBundledPlugins();
  executors.settle();
  EXPECT_EQ(toasts.back(), "Couldn\u2019t add bundled plugins. Check the plugin folder and try again.");
  EXPECT_EQ(controller->bundledInstallError,
            "Couldn\u2019t add bundled plugins to '" + folder + "': " + std::strerror(ENOTDIR));
  fs::remove(folder);
  fs::rename(folder + ".away", folder);
  controller->installMissingBundledPlugins();
  executors.settle();
  EXPECT_EQ(toasts.back(), "All bundled plugins are already present.");
  EXPECT_FALSE(controller->bundledInstallError.has_value());
}

TEST(BundledInstallFailure, ThePaneSaysHowManyCouldNotBeAddedAndWhy) {
  using BundledPluginInstaller::Counts;
  using Outcome = Result<Counts, BundledPluginInstaller::InstallError>;
  EXPECT_EQ(PluginText::addFailure(Outcome(Counts{1, 16, 2, EROFS}), "/p/Plugins"),
            std::string("Couldn\u2019t add 2 of the missing bundled plugins to '/p/Plugins': ") + std::strerror(EROFS));
  EXPECT_EQ(PluginText::addFailure(Outcome(Counts{2, 16, 0, 0}), "/p/Plugins"), std::nullopt);
  EXPECT_EQ(PluginText::addFailure(fail(BundledPluginInstaller::InstallError{
                                       BundledPluginInstaller::InstallError::Kind::noBundledPlugins, 0}),
                                   "/p/Plugins"),
            "Bundled plugins are missing. Reinstall Velkor and try again.");
}

// The scan's cap, with an inspector that counts instead of running 300 runners.
class ManyPlugins : public PluginLoading {
 protected:
  ManyPlugins() {
    build([this](const std::string&) -> Result<Json, PluginHostFailure> {
      ++inspected;
      return Json::object();
    });
  }
  int inspected = 0;
};

TEST_F(ManyPlugins, AtMost256FilesAreRead) {
  makeFolder();
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%03d.js", i);
    write(name, "// " + std::to_string(i));
  }
  load();
  EXPECT_EQ(inspected, 256);
  EXPECT_EQ(controller->pluginInspectionErrors.size(), 44u);
  EXPECT_EQ(controller->pluginInspectionErrors.front(), "p256.js: too many plugin files; only the first 256 are read");
}

// A reload while a pass runs: the old pass stops before its next file and only the new one is applied.
class ReloadDuringInspection : public PluginLoading {
 protected:
  ReloadDuringInspection() {
    build([this](const std::string& script) -> Result<Json, PluginHostFailure> {
      ++inspected;
      if (script == "reload" && !reloaded) {
        reloaded = true;
        // The main loop is this thread in the test: the reload happens between files.
        controller->loadPlugins();
      }
      return Json::object();
    });
  }
  int inspected = 0;
  bool reloaded = false;
};

TEST_F(ReloadDuringInspection, OnlyTheNewPassIsApplied) {
  makeFolder();
  write("a.js", "reload");
  for (int i = 0; i < 5; ++i) write("f" + std::to_string(i) + ".js", "// " + std::to_string(i));
  load();
  EXPECT_EQ(inspected, 1 + 5) << "the first pass stopped after its first file, whose answer the new pass reuses";
  EXPECT_EQ(controller->appliedInspections, 1);
}

// Plugins that never end, with a runner stand-in that answers at once: a
// plugin of "while (true) {}" runs out its time.
class EndlessPlugins : public PluginLoading {
 protected:
  EndlessPlugins() { rebuild(); }
  // A controller as a start makes it; `store` keeps inspections between starts.
  void rebuild(const std::string& store = {}) {
    PluginPaths paths{folder, VELKOR_PLUGIN_HOST, VELKOR_BUNDLED_PLUGINS, ::getuid(), store};
    controller =
        PluginController::create(paths, preferences, executors.executors(),
                                 [this](const std::string& script) -> Result<Json, PluginHostFailure> {
                                   inspected.push_back(script);
                                   if (script.find("while (true)") != std::string::npos) {
                                     if (onEndless) onEndless();
                                     return fail(PluginHostFailure::of(PluginHostFailure::Kind::timeout));
                                   }
                                   return PluginHostClient::invoke(VELKOR_PLUGIN_HOST, "inspect", script, 30.0);
                                 });
    PluginHooks hooks;
    hooks.refreshProfiles = [this] {
      applications.push_back({controller->lastApplicationComplete, controller->featureEnabled("search"),
                              controller->featureEnabled("layouts"), errors()});
    };
    controller->setHooks(hooks);
  }
  struct Application {
    bool complete, search, layouts;
    std::string errors;
  };
  std::vector<std::string> inspected;
  std::vector<Application> applications;
  std::function<void()> onEndless;
};

// Another file changed: the plugin that ran out its time runs again, and its
// error stays in the line meanwhile instead of going for a few seconds.
TEST_F(EndlessPlugins, APluginRunAgainKeepsItsErrorUntilItAnswers) {
  makeFolder();
  write("0hang.js", "while (true) {}\n");
  write("a.js", feature("search"));
  write("b.js", feature("layouts"));
  rebuild(home / "inspections");
  load();
  ASSERT_EQ(errors(), "0hang.js: Plugin took too long and was stopped.");
  applications.clear();
  write("a.js", feature("search", ", name: 'Changed'"));
  load();
  ASSERT_EQ(applications.size(), 2u);
  EXPECT_FALSE(applications[0].complete) << "b.js was known: it went out before the others answered";
  EXPECT_EQ(applications[0].errors, "0hang.js: Plugin took too long and was stopped.");
  EXPECT_EQ(applications[1].errors, "0hang.js: Plugin took too long and was stopped.");
}

TEST_F(EndlessPlugins, AStartAppliesWhatItAlreadyKnowsBeforeThePluginThatNeverEnds) {
  makeFolder();
  write("0hang.js", "while (true) {}\n");
  write("a.js", feature("search"));
  write("b.js", feature("layouts"));
  // Kept between starts, as the program keeps them in the cache folder.
  auto start = [&] {
    inspected.clear();
    applications.clear();
    rebuild(home / "inspections");
    load();
  };
  start();
  EXPECT_EQ(inspected.size(), 3u) << "a first start inspects every file";
  ASSERT_EQ(applications.size(), 1u) << "nothing answered before the endless plugin: nothing early";
  EXPECT_TRUE(applications[0].complete);

  // The next start: the two files that answered come from the store and
  // their features go out before the endless plugin has run out its time.
  start();
  EXPECT_EQ(inspected, std::vector<std::string>{"while (true) {}\n"});
  ASSERT_EQ(applications.size(), 2u);
  EXPECT_FALSE(applications[0].complete);
  EXPECT_TRUE(applications[0].search && applications[0].layouts);
  EXPECT_EQ(applications[0].errors, "") << "the pending file has no error yet";
  EXPECT_TRUE(applications[1].complete);
  EXPECT_EQ(applications[1].errors, "0hang.js: Plugin took too long and was stopped.");

  // A changed file is never taken from the store.
  write("b.js", feature("layouts", ", name: 'Other'"));
  start();
  EXPECT_EQ(inspected, (std::vector<std::string>{"while (true) {}\n", feature("layouts", ", name: 'Other'")}));
  EXPECT_EQ(controller->features.at("layouts").at("name"), "Other");
}

TEST_F(EndlessPlugins, APassReplacedBeforeItsEndLeavesItsWorkToTheNext) {
  makeFolder();
  write("0hang.js", "while (true) {}\n");
  write("a.js", feature("search"));
  // While the endless plugin runs, another file changes and a new pass starts.
  bool changed = false;
  onEndless = [&] {
    if (changed) return;
    changed = true;
    write("b.js", feature("layouts"));
    controller->loadPlugins();
  };
  load();
  EXPECT_EQ(inspected, (std::vector<std::string>{"while (true) {}\n", feature("search"), feature("layouts")}))
      << "the new pass takes the time-out as it came, and every other file once";
  EXPECT_EQ(controller->appliedInspections, 1);
  EXPECT_TRUE(controller->featureEnabled("search"));
  EXPECT_TRUE(controller->featureEnabled("layouts"));
  EXPECT_EQ(errors(), "0hang.js: Plugin took too long and was stopped.");

  // Once a pass has ended, the endless plugin gets its time again.
  inspected.clear();
  load();
  EXPECT_EQ(inspected, std::vector<std::string>{"while (true) {}\n"});
}

// A runner that another process killed is run again; one killed by a signal
// of its own doing (a crash) is not.
TEST_F(PluginLoading, ARunnerKilledFromOutsideIsRunAgain) {
  int calls = 0;
  int signal = SIGKILL;
  build([&](const std::string&) -> Result<Json, PluginHostFailure> {
    if (++calls == 1) {
      PluginHostFailure killed = PluginHostFailure::of(PluginHostFailure::Kind::invalidResponse);
      killed.signal = signal;
      return fail(killed);
    }
    return Json{{"feature", {{"id", "search"}}}};
  });
  makeFolder();
  write("a.js", feature("search"));
  load();
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(controller->featureEnabled("search"));
  EXPECT_EQ(errors(), "");

  calls = 0;
  signal = SIGSEGV;
  write("a.js", feature("search") + "// crashes");
  load();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(errors(), "a.js: Plugin helper returned an invalid response.");
}

}  // namespace
}  // namespace velkor
