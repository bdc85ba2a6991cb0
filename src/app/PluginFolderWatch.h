#pragma once
// Follows the plugin folder while the program runs: the kernel tells of a
// change in it, in the folder above it (the folder made, removed or moved) or
// where its links lead, and the plugins look at the folder again a moment
// after the last such change; nothing looks while nothing changes. Where the
// system gives no watch, the folder is looked at once a second instead.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/MainLoop.h"
#include "plugins/PluginFolderScan.h"

class QSocketNotifier;

namespace velkor {

class FolderChangeWatch;

class PluginFolderWatch {
 public:
  // `look` runs on the main loop after a change; `errorLine` says once why
  // the folder is looked at each second instead. `loop` outlives the watch.
  PluginFolderWatch(std::string folder, MainLoop& loop, std::function<void()> look,
                    std::function<void(const std::string& line)> errorLine);
  ~PluginFolderWatch();
  PluginFolderWatch(const PluginFolderWatch&) = delete;
  PluginFolderWatch& operator=(const PluginFolderWatch&) = delete;

  // The places the folder's links lead now, watched beside the folder.
  void followLinkTargets(const PluginFolderScan::LinkTargets& targets);

  // Seconds between the last change heard and the look.
  static constexpr double settleDelay = 0.15;
  // Seconds between looks where there is no watch.
  static constexpr double fallbackInterval = 1.0;

 private:
  void rewatch();
  void changed();
  // Gives the watch up for the once-a-second look, saying why.
  void fallBack(const std::string& why);

  std::string folder_;
  MainLoop& loop_;
  std::function<void()> look_;
  std::function<void(const std::string&)> errorLine_;
  PluginFolderScan::LinkTargets targets_;
  std::unique_ptr<FolderChangeWatch> watch_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::optional<TimerId> pending_;
  std::optional<TimerId> fallback_;
};

}  // namespace velkor
