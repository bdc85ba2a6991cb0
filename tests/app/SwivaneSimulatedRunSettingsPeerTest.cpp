// A simulated run beside the user's real instance: it starts from the user's
// settings file and follows its edits but never writes it, so a change the real instance made to
// the file stays whatever the simulated run changes, and what the simulated
// run changes (for its simulated windows) stays its own until it ends. Its
// login checkbox leaves the user's autostart entry alone, and so does its
// Browser tab the user's browser connections.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/SwivaneApplication.h"
#include "app/SwivaneProgram.h"
#include "app/SwivaneSettings.h"
#include "bridge/BrowserAdapterSetup.h"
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

// Every file under `folder` with its contents.
std::map<std::string, std::string> tree(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    files[entry.path().string()] = entry.is_regular_file() ? contents(entry.path().string()) : "";
  return files;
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
  const std::string home = root.make("home");
  const std::string data = root.make("data");
  test::ScopedEnvironment environment;
  environment.set("HOME", home);
  environment.set("XDG_CONFIG_HOME", config);
  environment.set("XDG_DATA_HOME", data);
  environment.set("XDG_CACHE_HOME", root.make("cache"));
  environment.set("XDG_RUNTIME_DIR", runtime.path());
  environment.set("QT_QPA_PLATFORM", "offscreen");
  const std::string folder = root.make("config/Swivane");
  const std::string file = folder + "/local.swivane.app.json";
  // The real instance's file, with a value of a type no key takes.
  std::ofstream(file) << R"({"switcherLayout": "grid", "showAppLabels": "yes", "search.rememberChoices": true})";
  ::chmod(file.c_str(), 0600);
  // The real instance paired Chromium, with its own host program.
  const std::string realHost = root.make("bin") + "/" + std::string(BrowserAdapterSetup::hostProgram);
  std::ofstream(realHost) << "#!/bin/sh\n";
  ::chmod(realHost.c_str(), 0700);
  const auto paired =
      BrowserAdapterSetup::make(ChromiumAdapter::chromium, data + "/Swivane", home, root.path() + "/bin");
  const std::string extension = "abcdefghijklmnopabcdefghijklmnop";
  ASSERT_TRUE(paired.register_(extension, std::vector<uint8_t>(32, 7)));
  const auto browserFiles = tree(home);
  const std::string record = contents(paired.configPath);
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

  // The Browser tab's set-up is the real instance's too: creating and
  // removing a connection are unavailable, and asked for they write nothing.
  auto* browsers = window.window()->findChild<QComboBox*>("browserAdapterControl");
  ASSERT_NE(browsers, nullptr);
  browsers->setCurrentIndex(browsers->findData(QString("chromium")));
  for (const char* title : {"Create Connection\u2026", "Disconnect\u2026"}) {
    QPushButton* button = window.button(title);
    ASSERT_NE(button, nullptr) << title;
    EXPECT_FALSE(button->isEnabled()) << title;
    EXPECT_FALSE(button->toolTip().isEmpty()) << title;
  }
  EXPECT_TRUE(window.button("Connect Tab Search\u2026")->isEnabled());
  // Were an alert to come, it is answered as a user who goes on would.
  int alerts = 0;
  const TimerId answering = app->loop().addTimer(0.02, true, true, [&] {
    QDialog* dialog = window.alerts()->current();
    if (!dialog || !dialog->isVisible() || window.alerts()->shownCount() == alerts) return;
    alerts = window.alerts()->shownCount();
    if (auto* field = dialog->findChild<QLineEdit*>(); field && !field->isReadOnly())
      field->setText(QString::fromStdString(extension));
    for (auto* button : dialog->findChildren<QPushButton*>())
      if (button->text() == "Create Connection" || button->text() == "Disconnect" || button->text() == "OK") {
        button->click();
        break;
      }
  });
  window.browserActions()->setupBrowserAdapter();
  window.browserActions()->disconnectBrowserAdapter();
  app->loop().cancel(answering);
  EXPECT_EQ(alerts, 0);
  EXPECT_EQ(tree(home), browserFiles);
  EXPECT_EQ(contents(paired.configPath), record);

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
