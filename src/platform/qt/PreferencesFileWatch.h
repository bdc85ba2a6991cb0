#pragma once
// Follows the preferences file while the program runs: an edit made by
// another program is read and applied like a change made in the settings
// window. Bursts of file events are taken as one, a moment after the last.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/MainLoop.h"
#include "platform/linux/JsonFilePreferences.h"

class QFileSystemWatcher;

namespace velkor {

class PreferencesFileWatch {
 public:
  // `applied` runs on the main loop after a reload that changed something,
  // with the keys that changed. `preferences` and `loop` outlive the watch.
  using Applied = std::function<void(const std::vector<std::string>& changed)>;
  // `unreadable` runs on the main loop when a change left a file that can't
  // be read (a hand edit with a typo), with the store's status, before
  // anything is written over it.
  using Unreadable = std::function<void(const PreferencesStatus& status)>;
  // `mended` runs on the main loop when a change made such a file readable
  // again (the user corrected the typo), with the file's path.
  using Mended = std::function<void(const std::string& path)>;
  PreferencesFileWatch(JsonFilePreferences& preferences, MainLoop& loop, Applied applied, Unreadable unreadable = {},
                       Mended mended = {});
  ~PreferencesFileWatch();
  PreferencesFileWatch(const PreferencesFileWatch&) = delete;
  PreferencesFileWatch& operator=(const PreferencesFileWatch&) = delete;

  // Seconds between the last file event and the reload.
  static constexpr double settleDelay = 0.15;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<QFileSystemWatcher> watcher_;
};

}  // namespace velkor
