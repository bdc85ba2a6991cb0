// The application over a user-defaults file with a value it cannot represent:
// the other settings apply, the file as it was is copied aside, and the
// program says so once on standard error and in a status toast. Over a file
// as users keep it: linked from a dotfile folder, begun with a byte-order
// mark, under a group-friendly umask, and edited by hand while it runs: a
// typo is told with where it is, and the mended file is told in use again.
#include <stdlib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "app/SwivaneApplication.h"
#include "app/SwivaneProgram.h"
#include "platform/PreferenceReaders.h"
#include "settings/SwitcherProfileStore.h"
#include "platform/linux/InstanceLock.h"
#include "platform/linux/JsonFilePreferences.h"
#include "platform/linux/DisplayName.h"
#include "plugins/PluginController.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh home for one start: the program's settings and data folders are in it.
fs::path settingsHome() {
  std::string pattern = (fs::temp_directory_path() / "velkor-settings-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return {};
  const fs::path home = pattern;
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  return home;
}

TEST(SwivaneSettingsFileTest, AnUnreadableValueKeepsTheOtherSettingsAndIsReportedOnce) {
  const fs::path home = settingsHome();
  ASSERT_FALSE(home.empty());
  const fs::path folder = home / "config" / "Swivane";
  fs::create_directories(folder);
  const std::string original =
      "{\"switcherProfiles\": [{\"id\": \"primary\", \"modifiers\": [\"command\"], \"key\": \"tab\", "
      "\"layout\": \"default\"}, {\"id\": \"mine\", \"modifiers\": [\"control\"], \"key\": \"tab\", "
      "\"layout\": \"windows\"}],\n \"lastSeen\": 1e400}\n";
  std::ofstream(folder / "local.swivane.app.json", std::ios::binary) << original;

  ::testing::internal::CaptureStderr();
  auto app = SwivaneApplication::open({"Swivane"});
  const std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(app);

  fs::path copy;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(".unreadable-") != std::string::npos) copy = entry.path();
  ASSERT_FALSE(copy.empty()) << "the file as it was is copied aside";
  EXPECT_EQ(contents(copy), original);
  const std::string line =
      "Swivane: Some settings couldn’t be read and use their defaults (\"lastSeen\"). "
      "The file as it was is kept at " +
      copy.string() + ".\n";
  EXPECT_EQ(x11test::withoutNoTrayLine(errors), line) << "said once, naming the key and the copy";

  app.reset();
  // The readable keys are still there for the next start, the unreadable one
  // in the copy.
  JsonFilePreferences after((folder / "local.swivane.app.json").string());
  auto profiles = after.get("switcherProfiles");
  ASSERT_TRUE(profiles);
  ASSERT_TRUE(profiles->getIf<PreferenceValue::Array>());
  EXPECT_EQ(profiles->getIf<PreferenceValue::Array>()->size(), 2u);
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(SwivaneSettingsFileTest, ALinkedFileIsUsedAndAnEditWithATypoIsToldBeforeAnythingIsWritten) {
  const fs::path home = settingsHome();
  ASSERT_FALSE(home.empty());
  const fs::path folder = home / "config" / "Swivane";
  const fs::path dotfiles = home / "dotfiles";
  fs::create_directories(dotfiles);
  // A dotfile manager's link in a folder this start makes, to a file that
  // begins with a byte-order mark, under the umask of a private group.
  const fs::path target = dotfiles / "swivane.json";
  std::ofstream(target, std::ios::binary)
      << "\xEF\xBB\xBF{\"switcherProfiles\": [{\"id\": \"primary\", \"modifiers\": [\"command\"], \"key\": "
         "\"tab\", \"layout\": \"default\"}, {\"id\": \"mine\", \"modifiers\": [\"control\"], \"key\": \"tab\", "
         "\"layout\": \"windows\"}]}\n";
  const mode_t umaskBefore = ::umask(002);
  fs::create_directories(folder.parent_path());
  ::mkdir(folder.c_str(), 0775);  // left open by an earlier version
  fs::create_symlink(target, folder / "local.swivane.app.json");

  ::testing::internal::CaptureStderr();
  auto app = SwivaneApplication::open({"Swivane"});
  ASSERT_TRUE(app);
  auto storedProfiles = [&] {
    auto profiles = app->switcher()->settings().preferences().get("switcherProfiles");
    return profiles && profiles->getIf<PreferenceValue::Array>() ? profiles->getIf<PreferenceValue::Array>()->size()
                                                                 : 0;
  };
  EXPECT_EQ(storedProfiles(), 2u) << "the linked file's settings apply";
  EXPECT_EQ(modeOf(folder), 0700u) << "our folder is private whatever the umask";
  const fs::path socket =
      fs::path(InstanceLock::defaultFolder()) / (InstanceLock::nameForDisplay(DisplayName::current()) + ".socket");
  EXPECT_EQ(modeOf(socket), 0600u) << "the instance socket is private whatever the umask: " << socket;

  // A hand edit with a typo, made while the program runs; then another,
  // further down a file of several lines; then the file mended.
  const std::string typo = "{\"switcherProfiles\": [{\"id\": \"primary\",}\n";
  const std::string valueTypo =
      "{\n  \"switcherProfiles\": [{\"id\": \"primary\", \"modifiers\": [\"command\"], \"key\": \"tab\"}],\n"
      "  \"showAppLabels\": tru\n}\n";
  const std::string mended =
      "{\n  \"switcherProfiles\": [{\"id\": \"primary\", \"modifiers\": [\"command\"], \"key\": \"tab\"}],\n"
      "  \"showAppLabels\": true\n}\n";
  const std::string file = (folder / "local.swivane.app.json").string();
  const std::string toldFirst = "Swivane: The settings file " + file +
                                " can’t be used since its last change because its JSON is broken at line 1, "
                                "column 40; the settings in use stay as they were.";
  const std::string toldSecond = "Swivane: The settings file " + file +
                                 " can’t be used since its last change because the value of \"showAppLabels\" at "
                                 "line 3, column 23 can’t be read; the settings in use stay as they were.";
  const std::string toldMended =
      "Swivane: The settings file " + file + " can be used again since its last change; the settings in it are in use.";
  std::string errors;
  bool told = false, typoKept = false, profilesKept = false;
  int step = 0;
  auto write = [&](const std::string& text) { std::ofstream(target, std::ios::binary | std::ios::trunc) << text; };
  app->loop().postAfter(0.2, [&] { write(typo); });
  app->loop().addTimer(0.1, true, true, [&] {
    errors += ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    if (step == 0 && errors.find("since its last change") != std::string::npos) {
      told = true;
      typoKept = contents(target) == typo;
      profilesKept = storedProfiles() == 2u;
      step = 1;
      write(valueTypo);
    } else if (step == 1 && errors.find("line 3") != std::string::npos) {
      step = 2;
      write(mended);
    } else if (step == 2 && errors.find("can be used again") != std::string::npos) {
      app->quit();
    }
  });
  app->loop().postAfter(12.0, [&] { app->quit(); });
  app->run();
  errors += ::testing::internal::GetCapturedStderr();
  ::umask(umaskBefore);
  EXPECT_TRUE(told) << errors;
  EXPECT_NE(errors.find(toldFirst), std::string::npos) << "where the JSON breaks: " << errors;
  EXPECT_NE(errors.find(toldSecond), std::string::npos) << "which value, and where: " << errors;
  EXPECT_NE(errors.find(toldMended), std::string::npos) << "the mended file is in use: " << errors;
  EXPECT_EQ(errors.find("can’t be used because"), std::string::npos) << "nothing was refused at start: " << errors;
  EXPECT_TRUE(typoKept) << "nothing is written over the edit before the user is told";
  EXPECT_TRUE(profilesKept) << "the settings in use stay";
  EXPECT_TRUE(fs::is_symlink(folder / "local.swivane.app.json"));
  EXPECT_EQ(contents(target), mended) << "the mended file is read, not rewritten";
  EXPECT_EQ(readBool(app->switcher()->settings().preferences().get("showAppLabels")), true)
      << "the mended file applies";
  EXPECT_EQ(storedProfiles(), 1u) << "the mended file's profiles apply";
  app.reset();
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

// A hand edit, and a write of the program right after it, sooner than the
// file watcher reads the edit: a typo is told the same way before the file
// goes aside, and an edit that reads wins for what it changed. Editors write
// in place or replace the file.
struct EditThenWrite {
  const char* name;
  bool replaced;  // renamed over the file, else written in place
  std::string text;
  bool readable;
  // Where a typo is said to be.
  const char* where = "";
};

TEST(SwivaneSettingsFileTest, AWriteRightAfterAHandEditTakesTheEditOrTellsOfItFirst) {
  const std::string original =
      "{\"switcherProfiles\": [{\"id\": \"primary\", \"modifiers\": [\"command\"], \"key\": \"tab\", "
      "\"layout\": \"default\"}, {\"id\": \"mine\", \"modifiers\": [\"control\"], \"key\": \"tab\", "
      "\"layout\": \"windows\"}], \"appearance.iconSize\": 120}\n";
  const EditThenWrite cases[] = {
      {"a typo, written in place", false, "{\"switcherProfiles\": [{\"id\": \"primary\",}\n", false,
       "line 1, column 40"},
      // Cut short: the place is just past the end.
      {"a typo, the file replaced", true, "{\"appearance.iconSize\": 1", false, "line 1, column 26"},
      {"a good edit, the file replaced", true,
       "{\"switcherProfiles\": [{\"id\": \"primary\", \"modifiers\": [\"command\"], \"key\": \"tab\", "
       "\"layout\": \"default\"}, {\"id\": \"mine\", \"modifiers\": [\"control\"], \"key\": \"tab\", "
       "\"layout\": \"windows\"}], \"appearance.iconSize\": 150}\n",
       true},
      {"a good edit, written in place", false, "{\"appearance.iconSize\": 150}\n", true},
  };
  const fs::path home = settingsHome();
  ASSERT_FALSE(home.empty());
  const fs::path folder = home / "config" / "Swivane";
  const fs::path file = folder / "local.swivane.app.json";
  fs::create_directories(folder);
  std::ofstream(file, std::ios::binary) << original;
  ::testing::internal::CaptureStderr();
  auto app = SwivaneApplication::open({"Swivane"});
  ASSERT_TRUE(app);
  Preferences& preferences = app->switcher()->settings().preferences();
  auto asideCopies = [&] {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().find(".unreadable-") != std::string::npos) copies.push_back(entry.path());
    return copies;
  };
  auto number = [](const std::optional<PreferenceValue>& value) {
    return value && value->getIf<int64_t>() ? *value->getIf<int64_t>() : -1;
  };
  std::string edge = "left";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& copy : asideCopies()) fs::remove(copy);
    ASSERT_TRUE(preferences.set("appearance.iconSize", 120).stored);
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    if (c.replaced)
      x11test::replacePreferencesFile(file, c.text);
    else
      std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    // At once: the watcher has not read the edit.
    edge = edge == "left" ? "right" : "left";
    const PreferencesWrite written = preferences.set("sidebarEdge", edge);
    std::string errors = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(written.stored);
    // The watcher's turn comes and goes: nothing more is said.
    app->loop().postAfter(0.4, [&] { app->quit(); });
    app->run();
    errors += ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();

    auto written_ = PreferencesFileText::decode(contents(file));
    ASSERT_TRUE(written_) << contents(file);
    EXPECT_EQ(readString(written_->count("sidebarEdge") ? std::optional(written_->at("sidebarEdge")) : std::nullopt),
              edge)
        << "the write went through";
    const auto copies = asideCopies();
    if (c.readable) {
      EXPECT_EQ(errors.find("since its last change"), std::string::npos) << errors;
      EXPECT_TRUE(copies.empty());
      EXPECT_EQ(number(preferences.get("appearance.iconSize")), 150) << "the edit is in use";
      EXPECT_EQ(number(written_->count("appearance.iconSize") ? std::optional(written_->at("appearance.iconSize"))
                                                              : std::nullopt),
                150)
          << "and was not written over";
    } else {
      const std::string notice = "Swivane: The settings file " + file.string() +
                                 " can’t be used since its last change because its JSON is broken at " + c.where +
                                 "; the settings in use stay as they were.";
      size_t told = 0;
      for (size_t at = errors.find(notice); at != std::string::npos; at = errors.find(notice, at + 1)) ++told;
      EXPECT_EQ(told, 1u) << "told once: " << errors;
      ASSERT_EQ(copies.size(), 1u) << "the edit was set aside";
      EXPECT_EQ(contents(copies.front()), c.text);
      EXPECT_EQ(number(preferences.get("appearance.iconSize")), 120) << "the settings in use stay";
      EXPECT_EQ(written_->count("switcherProfiles"), 1u) << contents(file);
    }
  }
  ::testing::internal::GetCapturedStderr();
  app.reset();
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

// Values of a type the program does not read, for keys of different writers:
// said at start with where the file as it was is kept, left in place while
// other keys are written, and replaced only by their own writer's write.
struct UnreadableKey {
  const char* name;
  const char* key;
  const char* stored;  // its text in the file
  std::function<void(Preferences&)> write;
  PreferenceValue written;
};

TEST(SwivaneSettingsFileTest, AValueOfATypeTheProgramDoesNotReadIsToldAndKeptBeforeAnyWriterReplacesIt) {
  const PreferenceValue::Dictionary profile = {
      {"id", "primary"}, {"modifiers", PreferenceValue::Array{"command"}}, {"key", "tab"}, {"layout", "default"}};
  const UnreadableKey cases[] = {
      {"the switcher profiles, a text", "switcherProfiles", "\"my own profiles\"",
       [&](Preferences& p) { ASSERT_TRUE(SwitcherProfileStore(p).save({profile}).ok()); },
       PreferenceValue(PreferenceValue::Array{profile})},
      {"the pinned favourites, a number", "plugin.favorites.pinned", "5",
       [](Preferences& p) { p.set("plugin.favorites.pinned", PreferenceValue(PreferenceValue::Array{"Files"})); },
       PreferenceValue(PreferenceValue::Array{"Files"})},
  };
  const fs::path home = settingsHome();
  ASSERT_FALSE(home.empty());
  const fs::path folder = home / "config" / "Swivane";
  const fs::path file = folder / "local.swivane.app.json";
  fs::create_directories(folder);
  std::string original = "{\"appearance.iconSize\": 120";
  std::string keys;
  for (const auto& c : cases) {
    original += std::string(",\n \"") + c.key + "\": " + c.stored;
    keys += std::string(keys.empty() ? "" : ", ") + "\"" + c.key + "\"";
  }
  original += "}\n";
  std::ofstream(file, std::ios::binary) << original;

  ::testing::internal::CaptureStderr();
  auto app = SwivaneApplication::open({"Swivane"});
  const std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(app);
  Preferences& preferences = app->switcher()->settings().preferences();
  fs::path copy;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(".unreadable-") != std::string::npos) copy = entry.path();
  ASSERT_FALSE(copy.empty()) << "the file as it was is copied aside; " << errors;
  EXPECT_EQ(contents(copy), original);
  EXPECT_NE(errors.find("Swivane: Some settings couldn’t be read and use their defaults (" + keys +
                        "). The file as it was is kept at " + copy.string() + ".\n"),
            std::string::npos)
      << errors;

  // Another key's write keeps them as they stand.
  ASSERT_TRUE(preferences.set("appearance.iconSize", 150).stored);
  for (const auto& c : cases)
    EXPECT_NE(contents(file).find(std::string("\"") + c.key + "\": " + c.stored), std::string::npos) << c.name;

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(preferences.unreadable(c.key));
    EXPECT_FALSE(preferences.get(c.key)) << "read as absent, so defaults apply";
    c.write(preferences);
    auto now = PreferencesFileText::decodeReadable(contents(file));
    ASSERT_TRUE(now);
    ASSERT_EQ(now->values.count(c.key), 1u) << contents(file);
    EXPECT_EQ(now->values.at(c.key), c.written);
    EXPECT_EQ(contents(copy), original) << "the old value stays where the user was told";
  }
  app.reset();
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

// A change the disk refused is written as the program ends (Quit and the
// session's end both come there) once there is room again; when there is
// still none, standard error says which changes are lost and why, each by the
// label the settings window shows for it, a plugin's switch by its title in
// the Plugins tab (a key without either by the key).
TEST(SwivaneSettingsFileTest, AChangeTheDiskRefusedIsWrittenAtTheEndOrToldLost) {
  struct AtTheEnd {
    const char* name;
    bool room;
  };
  for (const AtTheEnd c : {AtTheEnd{"room again", true}, AtTheEnd{"still full", false}}) {
    SCOPED_TRACE(c.name);
    const fs::path home = settingsHome();
    ASSERT_FALSE(home.empty());
    const fs::path file = home / "config" / "Swivane" / "local.swivane.app.json";
    auto app = SwivaneApplication::open({"Swivane"});
    ASSERT_TRUE(app);
    Preferences& preferences = app->switcher()->settings().preferences();
    ASSERT_TRUE(preferences.set("appearance.iconSize", 120).stored);
    // The plugins as a pass of the plugin runner leaves them: a feature with a
    // name and an action with its letter.
    auto inspected = [](const std::string& file, Json reply) {
      PluginInspectionResult result;
      result.file = file;
      result.script = "// " + file;
      result.outcome = std::move(reply);
      return result;
    };
    app->program().pluginController().applyPluginInspection({
        inspected("tidy.js", Json{{"feature", {{"id", "tidy"}, {"name", "Tidy Windows"}}}}),
        inspected("stack.js", Json{{"shortcut", "k"}}),
    });
    // A disk with room for the file as it is, not for the change.
    const auto handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit full = before;
    full.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    const PreferenceValue note(std::string(8000, 'n'));
    const bool stored = preferences.set("test.note", note).stored;
    const bool themeStored = preferences.set("appearance.theme", "light").stored;
    // Switches of a loaded feature and action, and of a plugin no longer there.
    const char* switches[] = {"plugin.tidy.enabled", "plugin.action.stack.js.enabled", "plugin.gone.enabled"};
    bool switchStored = false;
    for (const char* key : switches) switchStored = preferences.set(key, false).stored || switchStored;
    if (c.room) ::setrlimit(RLIMIT_FSIZE, &before);
    ::testing::internal::CaptureStderr();
    app.reset();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, handler);
    EXPECT_FALSE(stored) << "the disk refused it";
    EXPECT_FALSE(themeStored) << "the disk refused it";
    EXPECT_FALSE(switchStored) << "the disk refused them";
    const JsonFilePreferences after(file.string());
    bool written =
        after.get("test.note") == note && after.get("appearance.theme") == PreferenceValue(std::string("light"));
    for (const char* key : switches) written = written && after.get(key) == PreferenceValue(false);
    const std::string lost =
        "Swivane: The unsaved changes to \u201CSwitcher theme\u201D, \u201Cstack  \u00B7  K\u201D, "
        "plugin.gone.enabled, \u201CTidy Windows\u201D, test.note are lost as Swivane ends: the settings file " +
        file.string() + " could not be written (File too large).\n";
    if (c.room) {
      EXPECT_TRUE(written) << contents(file);
      EXPECT_EQ(errors.find("lost"), std::string::npos) << errors;
    } else {
      EXPECT_FALSE(written);
      EXPECT_NE(errors.find(lost), std::string::npos) << errors;
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
}

}  // namespace
}  // namespace velkor
