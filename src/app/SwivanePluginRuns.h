#pragma once
// The program's plugin runs joined to the rest of it: the window actions,
// activation and desktop moves of key presses, the panel, the default handler
// and desktop entries for links, the file manager for "reveal", and the Qt
// prompt and alert on the switcher's display.
#include <functional>
#include <memory>
#include <optional>

#include "platform/Launcher.h"
#include "platform/Screens.h"
#include "plugins/PluginRuns.h"

namespace velkor {

class FileManagerReveal;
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
};

// `overrides` replaces the peers it sets (tests answer the dialogs there).
std::shared_ptr<PluginRuns> makeSwivanePluginRuns(const SwivanePluginRunParts& parts,
                                                 const PluginRunPeers& overrides = {});

}  // namespace velkor
