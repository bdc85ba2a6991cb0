#include "app/SwivanePluginRuns.h"

#include "app/QtPluginDialogs.h"
#include "core/Switcher.h"
#include "platform/dbus/FileManagerReveal.h"

namespace velkor {

std::shared_ptr<PluginRuns> makeSwivanePluginRuns(const SwivanePluginRunParts& parts,
                                                 const PluginRunPeers& overrides) {
  PluginRunPeers peers;
  std::weak_ptr<Switcher> switcher = parts.controllers.switcher;
  SwitcherPanelView* panel = parts.panel;
  peers.closeSwitcher = [switcher, panel] {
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
  peers.textPrompt = [screen](const std::string& title, const std::string& informative) {
    return runPluginTextPrompt(title, informative, screen ? screen() : std::nullopt);
  };
  peers.alert = [screen](const std::string& message, const std::string& informative) {
    runPluginFailureAlert(message, informative, screen ? screen() : std::nullopt);
  };
  if (overrides.closeSwitcher) peers.closeSwitcher = overrides.closeSwitcher;
  if (overrides.chooseBrowserTab) peers.chooseBrowserTab = overrides.chooseBrowserTab;
  if (overrides.revealFile) peers.revealFile = overrides.revealFile;
  if (overrides.openURL) peers.openURL = overrides.openURL;
  if (overrides.textPrompt) peers.textPrompt = overrides.textPrompt;
  if (overrides.alert) peers.alert = overrides.alert;
  auto runs = PluginRuns::create(parts.platform, parts.executors, std::move(peers), parts.invoker);
  runs->attach(parts.controllers);
  return runs;
}

}  // namespace velkor
