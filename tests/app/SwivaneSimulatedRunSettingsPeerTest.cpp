// A simulated run beside the user's real instance: it starts from the user's
// settings file and follows its edits but never writes it, so a change the real instance made to
// the file stays whatever the simulated run changes, and what the simulated
// run changes (for its simulated windows) stays its own until it ends. Its
// login checkbox leaves the user's autostart entry alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/SwivaneApplication.h"
#include "app/SwivaneProgram.h"
#include "app/SwivaneSettings.h"
#include "core/Switcher.h"
#include "platform/PreferenceReaders.h"
#include "settings_window/SettingsWindow.h"
#include "support/BridgeTestSupport.h"
#include "support/ScopedEnvironment.h"

namespace velkor {
namespace {

using bridgetest::TempFolder;

std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SwivaneSimulatedRunSettings, TheRunReadsTheUsersSettingsAndKeepsItsChangesToItself) {
  TempFolder root;
  TempFolder runtime;
  const std::string config = root.make("config");
  test::ScopedEnvironment environment;
  environment.set("HOME", root.make("home"));
  environment.set("XDG_CONFIG_HOME", config);
  environment.set("XDG_DATA_HOME", root.make("data"));
  environment.set("XDG_CACHE_HOME", root.make("cache"));
  environment.set("XDG_RUNTIME_DIR", runtime.path());
  environment.set("QT_QPA_PLATFORM", "offscreen");
  const std::string folder = root.make("config/Swivane");
  const std::string file = folder + "/local.swivane.app.json";
  // The real instance's file, with a value of a type no key takes.
  std::ofstream(file) << R"({"switcherLayout": "grid", "showAppLabels": "yes", "search.rememberChoices": true})";
  ::chmod(file.c_str(), 0600);
  std::ofstream(root.path() + "/scenario.json") << R"({
    "applications": [{"pid": 101, "bundleId": "local.test.editor", "name": "Editor"}],
    "windows": [{"id": 1010, "pid": 101, "title": "notes.txt", "spaces": [1]}]
  })";

  auto app = SwivaneApplication::open({"Swivane", "--sim-scenario", root.path() + "/scenario.json"});
  ASSERT_TRUE(app);
  Preferences& preferences = app->switcher()->settings().preferences();
  // What the user set is what the run starts from.
  EXPECT_EQ(readString(preferences.get("switcherLayout")), "grid");
  EXPECT_EQ(readBool(preferences.get("search.rememberChoices")), true);
  EXPECT_FALSE(preferences.get("showAppLabels"));

  // The real instance changes its file while the run goes on (writing the
  // value it can't read back as it stood).
  const std::string real = R"({"switcherLayout": "windows", "sidebarMode": "always", "showAppLabels": "yes"})";
  std::ofstream(file + ".new") << real;
  ::chmod((file + ".new").c_str(), 0600);
  ASSERT_EQ(::rename((file + ".new").c_str(), file.c_str()), 0);

  // The run's own changes, as its settings window and its window groups make them.
  EXPECT_TRUE(preferences.set("switcherLayout", PreferenceValue(std::string("sidebar"))).stored);
  EXPECT_TRUE(preferences.set("savedWindowGroups", PreferenceValue(PreferenceValue::Dictionary{})).stored);
  EXPECT_TRUE(preferences.remove("search.rememberChoices").stored);
  EXPECT_EQ(readString(preferences.get("switcherLayout")), "sidebar");
  EXPECT_TRUE(preferences.get("savedWindowGroups"));
  EXPECT_FALSE(preferences.get("search.rememberChoices"));
  // What the real instance changed reaches the run where the run did not change it.
  EXPECT_EQ(readString(preferences.get("sidebarMode")), "always");

  // The login checkbox is the real instance's: here it reaches no entry.
  SettingsWindow& window = app->program().settings->window();
  window.showPreferences();
  SettingControl* login = window.control("changeLogin:");
  ASSERT_NE(login, nullptr);
  login->setState(ControlState::on);
  window.changeLogin();
  EXPECT_EQ(login->state(), ControlState::off);
  EXPECT_FALSE(std::filesystem::exists(config + "/autostart"));

  app.reset();
  // The real instance's file stands as it wrote it, and nothing was put beside it.
  EXPECT_EQ(contents(file), real);
  EXPECT_EQ(entries(folder), std::vector<std::string>{"local.swivane.app.json"});
}

// The scenario's displays are not where the run's windows are drawn: the
// settings window goes on the toolkit's own screen, whatever display of the
// scenario the switcher would use.
TEST(SwivaneSimulatedRunSettings, TheSettingsWindowGoesOnTheToolkitsScreen) {
  TempFolder root;
  TempFolder runtime;
  test::ScopedEnvironment environment;
  environment.set("HOME", root.make("home"));
  environment.set("XDG_CONFIG_HOME", root.make("config"));
  environment.set("XDG_DATA_HOME", root.make("data"));
  environment.set("XDG_CACHE_HOME", root.make("cache"));
  environment.set("XDG_RUNTIME_DIR", runtime.path());
  environment.set("QT_QPA_PLATFORM", "offscreen");
  // The pointer on the second display, far right of anything the toolkit has.
  std::ofstream(root.path() + "/scenario.json") << R"({
    "pointer": [3000, 400],
    "displays": [
      {"id": 1, "identifier": "first", "bounds": [0, 0, 1440, 900], "spaces": [{"id": 1}]},
      {"id": 2, "identifier": "second", "bounds": [2560, 0, 1920, 1080], "spaces": [{"id": 2}]}
    ],
    "applications": [{"pid": 101, "bundleId": "local.test.editor", "name": "Editor"}],
    "windows": [{"id": 1010, "pid": 101, "title": "notes.txt", "spaces": [2], "frame": [2700, 100, 600, 400]}]
  })";
  auto app = SwivaneApplication::open({"Swivane", "--sim-scenario", root.path() + "/scenario.json"});
  ASSERT_TRUE(app);
  SettingsWindow& settings = app->program().settings->window();
  settings.showPreferences();
  QWidget* window = settings.window();
  ASSERT_NE(window, nullptr);
  const QRect frame = window->frameGeometry();
  const QScreen* screen = QGuiApplication::screenAt(frame.center());
  ASSERT_NE(screen, nullptr) << "the window's middle " << frame.center().x() << "," << frame.center().y()
                             << " is on none of the toolkit's screens";
  EXPECT_TRUE(screen->geometry().contains(frame.topLeft()) || frame.width() > screen->geometry().width() ||
              frame.height() > screen->geometry().height())
      << frame.x() << "," << frame.y();
}

}  // namespace
}  // namespace velkor
