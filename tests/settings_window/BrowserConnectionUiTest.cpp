// The Browser tab's buttons in the settings window: pairing a browser and
// showing its key once, key reuse between browsers, refusals, disconnecting,
// connecting tab search and switching reconnection.
#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "bridge/BrowserAdapterSetup.h"
#include "bridge/BrowserBridgeAuthentication.h"
#include "settings_window/BrowserConnectionActions.h"
#include "support/BridgeTestSupport.h"
#include "support/ScopedCharacterLocale.h"
#include "settings_window/SettingsWindowRig.h"

namespace velkor {
namespace {

using bridgetest::TempFolder;
using testing::SettingsWindowRig;
namespace T = BrowserConnectionTexts;

class RecordingBridge : public BrowserBridgeControl {
 public:
  bool startConfiguredBrowserBridge(std::string&) override {
    ++starts;
    return !BrowserBridgeLauncher::configuredPairings(paths).empty();
  }
  void restartConfiguredBrowserBridge() override { ++restarts; }
  bool browserBridgeShutdownPending() const override { return false; }
  BrowserBridgePaths paths;
  int starts = 0;
  int restarts = 0;
};

class RecordingLauncher : public Launcher {
 public:
  Result<void, LaunchError> openUrl(const std::string& url, const std::optional<std::string>&) override {
    opened.push_back(url);
    return {};
  }
  Result<int32_t, LaunchError> launchApplication(const LaunchRequest&) override { return 0; }
  Result<void, LaunchError> revealInFileBrowser(const std::string& path) override {
    revealed.push_back(path);
    return {};
  }
  std::vector<std::string> opened, revealed;
};

struct BrowserTab : ::testing::Test {
  TempFolder root;
  RecordingBridge bridge;
  RecordingLauncher launcher;
  std::unique_ptr<SettingsWindowRig> rig;

  void SetUp() override { build(false); }
  // The window over a desktop where Safari can run or not.
  void build(bool safari) {
    rig.reset();
    std::string bin = root.make("bin");
    ::close(::open((bin + "/VelkorBrowserHost").c_str(), O_CREAT | O_WRONLY, 0700));
    bridge.paths = BrowserBridgePaths{root.path() + "/data/Swivane", root.make("home"), bin, root.path()};
    BrowserConnectionEnvironment env;
    env.paths = bridge.paths;
    env.resourcesFolder = root.path() + "/share/velkor";
    env.bridge = &bridge;
    env.launcher = &launcher;
    env.safari = safari;
    testing::RigOptions options;
    options.browser = env;
    rig = std::make_unique<SettingsWindowRig>(options);
    // Set after the rig exists: the window stores the setting through it.
    rig->window().showPreferences();
  }
  BrowserConnectionActions& actions() { return *rig->window().browserActions(); }
  void choose(const char* raw) {
    auto* combo = rig->window().window()->findChild<QComboBox*>("browserAdapterControl");
    combo->setCurrentIndex(combo->findData(QString(raw)));
  }
  std::optional<BrowserPairing> pairing(ChromiumAdapter adapter) {
    return BrowserAdapterSetup::make(adapter, bridge.paths.dataFolder, bridge.paths.home, bridge.paths.programFolder)
        .pairing();
  }
  // Runs "Create Connection…" typing `id`; the key shown, or "" when none was.
  std::string create(const std::string& id) {
    std::string shown;
    rig->script({[id](QDialog& dialog) {
                   if (auto* field = dialog.findChild<QLineEdit*>()) field->setText(QString::fromStdString(id));
                   return std::string("Create Connection");
                 },
                 [&shown](QDialog& dialog) {
                   if (auto* field = dialog.findChild<QLineEdit*>(); field && field->isReadOnly()) {
                     shown = field->text().toStdString();
                   }
                   return std::string("OK");
                 }});
    rig->window().button("Create Connection\u2026")->click();
    return shown;
  }
  void press(const char* title) { rig->window().button(title)->click(); }
};

const std::string chromeID = "abcdefghijklmnopabcdefghijklmnop";

TEST_F(BrowserTab, CreatingAConnectionShowsTheKeyOnceAndReusesIt) {
  ASSERT_TRUE(rig->window().button("Create Connection\u2026")->isEnabled());
  choose("chromium");
  std::string key = create("  " + std::string("ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP") + "\n");
  ASSERT_EQ(key.size(), 64u);
  EXPECT_EQ(rig->alertsSeen, (std::vector<std::string>{"Connect Chromium tabs", "Pair the Chromium extension"}));
  auto stored = pairing(ChromiumAdapter::chromium);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->id, chromeID) << "trimmed and lowercased";
  EXPECT_EQ(BrowserBridgeAuthentication::hex(stored->secret), key);
  EXPECT_EQ(bridge.restarts, 1);
  EXPECT_EQ(create(chromeID), key) << "the same browser and identifier keep their key";
  // Pasted in capitals under a Turkish locale, which lowers "I" to a dotless i
  // or leaves it as it is: the same identifier, the same key.
  if (!test::underEachCharacterLocale(
          [&](const char* locale) { EXPECT_EQ(create("ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP"), key) << locale; },
          {"tr_TR.UTF-8", "tr_TR.ISO-8859-9"}))
    return;

  // Edge with the identifier Chromium uses shares Chromium's key.
  choose("edge");
  EXPECT_EQ(create(chromeID), key);
  // Brave writes Chrome's record; a Chrome pairing with a new key follows.
  choose("brave");
  std::string other = "ponmlkjihgfedcbaponmlkjihgfedcba";
  std::string braveKey = create(other);
  EXPECT_NE(braveKey, key);
  EXPECT_EQ(pairing(ChromiumAdapter::chrome)->id, other);
  // Brave reads its manifests from its own folder; the pairing it shares with
  // Chrome has one in Chrome's too.
  const std::string manifest = std::string(BrowserAdapterSetup::hostName) + ".json";
  EXPECT_TRUE(std::filesystem::exists(bridge.paths.home + "/.config/BraveSoftware/Brave-Browser/NativeMessagingHosts/" +
                                      manifest));
  EXPECT_TRUE(std::filesystem::exists(bridge.paths.home + "/.config/google-chrome/NativeMessagingHosts/" + manifest));
  // Chrome with another identifier while the shared manifests name Brave's.
  choose("chrome");
  rig->alertsSeen.clear();
  EXPECT_EQ(create("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), "");
  EXPECT_EQ(rig->alertsSeen.back(), T::setupFailed);
  EXPECT_EQ(pairing(ChromiumAdapter::chrome)->id, other) << "the old pairing stays";
}

// Where no Safari can run (X11), its two buttons are off and the note says
// why instead of offering to load its tabs.
TEST_F(BrowserTab, SafariButtonsAreOffWhereSafariCannotRun) {
  const std::string note =
      "Load Safari tabs for the switcher. Safari may request Automation access. Tabs refresh when you open the "
      "switcher until cleared or Velkor quits.";
  const std::string onLinux = "Safari tabs can\u2019t be loaded: Safari doesn\u2019t run on Linux.";
  for (const bool safari : {false, true}) {
    SCOPED_TRACE(safari ? "Safari can run" : "no Safari");
    build(safari);
    for (const char* title : {"Load Safari Tabs\u2026", "Clear Safari Tabs"}) {
      QPushButton* button = rig->window().button(title);
      ASSERT_TRUE(button) << title;
      EXPECT_EQ(button->isEnabled(), safari) << title;
      EXPECT_EQ(button->toolTip().toStdString(), safari ? "" : onLinux) << title;
    }
    std::vector<std::string> notes;
    for (QLabel* label : rig->window().window()->findChildren<QLabel*>())
      if (label->text().contains("Safari")) notes.push_back(label->text().toStdString());
    EXPECT_EQ(notes, std::vector<std::string>{safari ? note : onLinux});
    EXPECT_TRUE(rig->window().button("Create Connection\u2026")->isEnabled()) << "the browsers' buttons stay";
  }
}

TEST_F(BrowserTab, RefusedIdentifiersAndFirefox) {
  choose("vivaldi");
  for (std::string id : {std::string(31, 'a'), std::string(33, 'a'), std::string(31, 'a') + "q"}) {
    rig->alertsSeen.clear();
    EXPECT_EQ(create(id), "");
    ASSERT_EQ(rig->alertsSeen.size(), 2u);
    EXPECT_EQ(rig->alertsSeen[1], T::setupFailed);
  }
  EXPECT_FALSE(pairing(ChromiumAdapter::vivaldi));
  // Firefox has no identifier field and pairs its own add-on.
  choose("firefox");
  std::string key = create("ignored");
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(pairing(ChromiumAdapter::firefox)->id, BrowserAdapterSetup::firefoxAddonID);
  EXPECT_EQ(create("ignored"), key);
}

TEST_F(BrowserTab, ConnectReconnectAndDisconnect) {
  // Nothing paired yet.
  rig->script({[](QDialog&) { return std::string("OK"); }});
  press("Connect Tab Search\u2026");
  EXPECT_EQ(rig->alertsSeen.back(), T::noConnectionTitle);
  auto* reconnect = rig->window().window()->findChild<QCheckBox*>("browserReconnectControl");
  ASSERT_TRUE(reconnect->isEnabled());
  rig->script({[](QDialog&) { return std::string("OK"); }});
  reconnect->click();
  EXPECT_FALSE(reconnect->isChecked());
  EXPECT_EQ(rig->alertsSeen.back(), T::connectFirstTitle);

  choose("chromium");
  create(chromeID);
  // Paired, but no Chromium is installed on this desktop.
  rig->script({[](QDialog&) { return std::string("OK"); }});
  press("Connect Tab Search\u2026");
  EXPECT_EQ(rig->alertsSeen.back(), T::notFoundTitle);
  EXPECT_TRUE(launcher.opened.empty());
  reconnect->click();
  EXPECT_TRUE(reconnect->isChecked());

  rig->script({[](QDialog&) { return std::string("Disconnect"); }});
  const int restarts = bridge.restarts;
  press("Disconnect\u2026");
  EXPECT_FALSE(pairing(ChromiumAdapter::chromium));
  EXPECT_EQ(bridge.restarts, restarts + 1);

  choose("firefox");
  press("Open Extension Folder\u2026");
  EXPECT_EQ(launcher.revealed, std::vector<std::string>{root.path() + "/share/velkor/BrowserFirefoxExtension"});
}

}  // namespace
}  // namespace velkor
