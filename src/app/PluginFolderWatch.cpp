#include "app/PluginFolderWatch.h"

#include <filesystem>

#include <QSocketNotifier>

#include "platform/linux/FolderChangeWatch.h"

namespace velkor {

PluginFolderWatch::PluginFolderWatch(std::string folder, MainLoop& loop, std::function<void()> look,
                                     std::function<void(const std::string& line)> errorLine)
    : folder_(std::move(folder)), loop_(loop), look_(std::move(look)), errorLine_(std::move(errorLine)) {
  auto made = FolderChangeWatch::create();
  if (!made) {
    fallBack(made.error());
    return;
  }
  watch_ = std::move(made.value());
  notifier_ = std::make_unique<QSocketNotifier>(watch_->descriptor(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    if (fallback_) return;
    auto taken = watch_->take();
    if (!taken)
      fallBack(taken.error());
    else if (taken.value())
      changed();
  });
  rewatch();
}

PluginFolderWatch::~PluginFolderWatch() {
  if (pending_) loop_.cancel(*pending_);
  if (fallback_) loop_.cancel(*fallback_);
  notifier_.reset();
}

void PluginFolderWatch::followLinkTargets(const PluginFolderScan::LinkTargets& targets) {
  if (targets == targets_) return;
  targets_ = targets;
  if (fallback_) return;
  rewatch();
  // A link target may have changed between that look and its watch.
  changed();
}

void PluginFolderWatch::rewatch() {
  // The folder's whole contents; the folder above for the folder itself
  // made, removed or moved; where its links lead, for those files only.
  const std::filesystem::path folder(folder_);
  std::vector<WatchedFolder> folders = {{folder_, {}}, {folder.parent_path().string(), {folder.filename().string()}}};
  for (const auto& [place, names] : targets_) folders.push_back({place, names});
  if (auto watching = watch_->watch(std::move(folders)); !watching) fallBack(watching.error());
}

void PluginFolderWatch::changed() {
  if (pending_) loop_.cancel(*pending_);
  pending_ = loop_.postAfter(settleDelay, [this] {
    pending_.reset();
    look_();
  });
}

void PluginFolderWatch::fallBack(const std::string& why) {
  if (fallback_) return;
  if (errorLine_) errorLine_("Swivane: " + why + "; the plugins folder is looked at every second instead\n");
  // Both stay until the watch goes: this may run in the notifier's own call.
  if (notifier_) notifier_->setEnabled(false);
  fallback_ = loop_.addTimer(fallbackInterval, true, false, [this] { look_(); });
}

}  // namespace velkor
