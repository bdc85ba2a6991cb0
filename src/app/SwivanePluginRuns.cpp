/*
 * Builds the plugin runs and supplies what they call on: closing the switcher, revealing files,
 * opening addresses, prompts, alerts and the browser tab chooser. Defaults come from the given
 * parts, then a caller's override replaces each one that is set. The tab chooser is set up after
 * that, because it borrows the final alert, and the finished peers are then moved into the runs.
 * The parts are partly raw pointers kept in callbacks, so the launcher, file manager, panel,
 * preferences and screens must outlive the callbacks that use them.
 */
#include "app/SwivanePluginRuns.h"

#include "plugins/qt/QtPluginDialogs.h"
#include "bridge/FirefoxExtensionOrigin.h"
#include "browser_picker/BrowserTabPicker.h"
#include "core/Switcher.h"
#include "platform/PreferenceReaders.h"
#include "platform/Preferences.h"
#include "platform/dbus/FileManagerReveal.h"

namespace velkor {
namespace {

// The extension's connect page of the adapter's pairing: a Chrome-family
// extension's own page, or the one of the origin the Firefox host recorded.
std::optional<std::string> extensionConnectPage(ChromiumAdapter adapter, const BrowserBridgePaths& paths) {
  auto pairing = BrowserAdapterSetup::make(adapter, paths.dataFolder, paths.home, paths.programFolder).pairing();
  if (!pairing) return std::nullopt;
  if (adapter != ChromiumAdapter::firefox) return "chrome-extension://" + pairing->id + "/connect.html";
  return FirefoxExtensionOrigin::load(paths.dataFolder + "/" + std::string(FirefoxExtensionOrigin::fileName),
                                      std::vector<uint8_t>(pairing->secret.begin(), pairing->secret.end()));
}

void setUpTabChooser(BrowserTabs& tabs, const SwivanePluginRunParts& parts, const PluginRunPeers& peers,
                     const BrowserTabs::ChooserPeers& overrides) {
  BrowserTabs::ChooserPeers& chooser = tabs.chooser;
  // Taken out as plain pointers because the picker callback stays in the tabs after this call,
  // when the parts reference may no longer be valid.
  Preferences* preferences = parts.preferences;
  const Screens* screens = parts.screens;
  chooser.picker = [preferences, screens](const std::vector<BrowserBridgeTab>& choices) {
    std::optional<std::string> display;
    // Read each time the picker opens, so a changed setting counts at once; without preferences
    // the display stays empty.
    if (preferences) display = readString(preferences->get("displayID"));
    BrowserTabPicker picker(choices, display, screens);
    return picker.run();
  };
  chooser.alert = peers.alert;
  const BrowserBridgePaths paths = parts.browserPaths;
  chooser.connectPage = [paths](ChromiumAdapter adapter) { return extensionConnectPage(adapter, paths); };
  if (Launcher* launcher = parts.launcher)
    chooser.openWith = [launcher](const std::string& address, const WindowItem& row) {
      std::optional<std::string> application = row.app ? row.app->bundlePath() : std::nullopt;
      // The bundle path is preferred and the executable path is the fallback. A row with neither,
      // or with no app, returns false and nothing is launched.
      if (!application && row.app) application = row.app->executablePath();
      return application && launcher->openUrl(address, application).ok();
    };
  if (overrides.picker) chooser.picker = overrides.picker;
  if (overrides.alert) chooser.alert = overrides.alert;
  if (overrides.connectPage) chooser.connectPage = overrides.connectPage;
  if (overrides.openWith) chooser.openWith = overrides.openWith;
  if (overrides.automation) chooser.automation = overrides.automation;
}

}  // namespace

std::shared_ptr<PluginRuns> makeSwivanePluginRuns(const SwivanePluginRunParts& parts, const PluginRunPeers& overrides,
                                                  const BrowserTabs::ChooserPeers& chooserOverrides) {
  PluginRunPeers peers;
  std::weak_ptr<Switcher> switcher = parts.controllers.switcher;
  SwitcherPanelView* panel = parts.panel;
  peers.closeSwitcher = [switcher, panel] {
    // The session is ended before the panel is hidden, and the panel is hidden even if the
    // switcher is already gone.
    if (auto s = switcher.lock()) s->setActive(false);
    if (panel) panel->orderOutPanel();
  };
  if (FileManagerReveal* files = parts.fileManager)
    peers.revealFile = [files](const std::string& path) { return files->reveal(path); };
  if (Launcher* launcher = parts.launcher)
    peers.openURL = [launcher](const std::string& url, const std::optional<std::string>& application) {
      return launcher->openUrl(url, application).ok();
    };
  auto screen = parts.switcherScreen;
  // The screen is asked for when the prompt opens, not when the runs are made, so it follows the
  // switcher's current one; with no screen function it is none.
  peers.textPrompt = [screen](const std::string& title, const std::string& informative) {
    return runPluginTextPrompt(title, informative, screen ? screen() : std::nullopt);
  };
  peers.alert = [screen](const std::string& message, const std::string& informative) {
    runPluginFailureAlert(message, informative, screen ? screen() : std::nullopt);
  };
  // If the tabs are already gone, this peer stays empty unless an override supplies it.
  if (auto tabs = parts.browserTabs.lock()) {
    std::weak_ptr<BrowserTabs> weakTabs = tabs;
    peers.chooseBrowserTab = [weakTabs] {
      if (auto t = weakTabs.lock()) t->chooseBrowserTab();
    };
  }
  if (overrides.closeSwitcher) peers.closeSwitcher = overrides.closeSwitcher;
  if (overrides.chooseBrowserTab) peers.chooseBrowserTab = overrides.chooseBrowserTab;
  if (overrides.revealFile) peers.revealFile = overrides.revealFile;
  if (overrides.openURL) peers.openURL = overrides.openURL;
  if (overrides.textPrompt) peers.textPrompt = overrides.textPrompt;
  if (overrides.alert) peers.alert = overrides.alert;
  // Must stay after the overrides and before the move below: a replaced alert then serves the
  // chooser too, unless the chooser has an override of its own.
  if (auto tabs = parts.browserTabs.lock()) setUpTabChooser(*tabs, parts, peers, chooserOverrides);
  auto runs = PluginRuns::create(parts.platform, parts.executors, std::move(peers), parts.invoker);
  runs->attach(parts.controllers);
  return runs;
}

}  // namespace velkor
