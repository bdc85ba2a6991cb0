#pragma once
// The program's plugin runs joined to the rest of it: the window actions,
// activation and desktop moves of key presses, the panel, the default handler
// and desktop entries for links, the file manager for "reveal", and the Qt
// prompt and alert on the switcher's display.
#include <functional>
#include <memory>
#include <optional>

#include "bridge/BrowserBridgeLauncher.h"
#include "browser_tabs/BrowserTabs.h"
#include "platform/Launcher.h"
#include "platform/Screens.h"
#include "plugins/PluginRuns.h"

namespace velkor {

class FileManagerReveal;
class Preferences;
class SwitcherPanelView;

struct SwivanePluginRunParts {
  PluginRunPlatform platform;
  Executors executors;
  PluginRuns::Controllers controllers;
  SwitcherPanelView* panel = nullptr;
  Launcher* launcher = nullptr;
  FileManagerReveal* fileManager = nullptr;
  std::function<std::optional<Screen>()> switcherScreen;
  // The runner exchange; empty: the runner at platform.pluginHost.
  PluginRuns::Invoker invoker;
  // The browser-tabs action's tabs (empty: the action does nothing), the
  // pairing files it reads and the preferred display of its picker.
  std::weak_ptr<BrowserTabs> browserTabs;
  BrowserBridgePaths browserPaths;
  Preferences* preferences = nullptr;
  // The displays the picker's preferred display is looked up among.
  const Screens* screens = nullptr;
};

// `overrides` and `chooserOverrides` replace the peers they set (tests answer
// the dialogs there). The browser tabs' chooser is set up here as well.
std::shared_ptr<PluginRuns> makeSwivanePluginRuns(const SwivanePluginRunParts& parts,
                                                  const PluginRunPeers& overrides = {},
                                                  const BrowserTabs::ChooserPeers& chooserOverrides = {});

}  // namespace velkor
