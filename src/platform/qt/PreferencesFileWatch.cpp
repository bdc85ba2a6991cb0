#include "platform/qt/PreferencesFileWatch.h"

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>

#include <QFileSystemWatcher>
#include <QStringList>

#include "foundation/Files.h"

namespace velkor {

struct PreferencesFileWatch::State {
  State(JsonFilePreferences& p, MainLoop& l, Applied a, Unreadable u, Mended m)
      : preferences(p), loop(l), applied(std::move(a)), unreadable(std::move(u)), mended(std::move(m)) {}
  JsonFilePreferences& preferences;
  MainLoop& loop;
  Applied applied;
  Unreadable unreadable;
  Mended mended;
  QFileSystemWatcher* watcher = nullptr;
  std::optional<TimerId> pending;
  // Keys heard while a reload runs; stores may tell from any thread.
  std::mutex mutex;
  std::vector<std::string> changed;
  Preferences::ObserverToken token = 0;
  Preferences::ObserverToken editToken = 0;

  QString file() const { return QString::fromStdString(preferences.path()); }
  QString folder() const {
    return QString::fromStdString(std::filesystem::path(preferences.path()).parent_path().string());
  }
  // A file replaced by renaming is a new file: watch it again.
  void watchPaths() {
    if (!watcher) return;
    if (!watcher->files().contains(file()) && std::filesystem::exists(preferences.path())) watcher->addPath(file());
    if (!watcher->directories().contains(folder()) && std::filesystem::is_directory(folder().toStdString()))
      watcher->addPath(folder());
  }
};

PreferencesFileWatch::PreferencesFileWatch(JsonFilePreferences& preferences, MainLoop& loop, Applied applied,
                                           Unreadable unreadable, Mended mended)
    : state_(std::make_shared<State>(preferences, loop, std::move(applied), std::move(unreadable), std::move(mended))),
      watcher_(std::make_unique<QFileSystemWatcher>()) {
  state_->watcher = watcher_.get();
  // The folder must exist to be watched; the file may come later. It is ours
  // and private whatever the umask.
  const std::string folder = std::filesystem::path(preferences.path()).parent_path().string();
  (void)FileSystem::createPrivateDirectories(folder, ::geteuid(), folder);
  state_->watchPaths();
  std::weak_ptr<State> weak = state_;
  auto noticed = [weak](const QString&) {
    auto state = weak.lock();
    if (!state) return;
    if (state->pending) state->loop.cancel(*state->pending);
    state->pending = state->loop.postAfter(settleDelay, [weak] {
      auto s = weak.lock();
      if (!s) return;
      s->pending.reset();
      {
        std::lock_guard lock(s->mutex);
        s->changed.clear();
      }
      const bool readable = s->preferences.reloadIfReadable();
      s->watchPaths();
      // Said after the edit settles, before any write sets the file aside.
      if (!readable && s->unreadable) s->unreadable(s->preferences.status());
      if (s->preferences.takeMended() && s->mended) s->mended(s->preferences.path());
      std::vector<std::string> changed;
      {
        std::lock_guard lock(s->mutex);
        changed.swap(s->changed);
      }
      if (!changed.empty() && s->applied) s->applied(changed);
    });
  };
  QObject::connect(watcher_.get(), &QFileSystemWatcher::fileChanged, watcher_.get(), noticed);
  QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, watcher_.get(), noticed);
  // An edit the store found before a write, sooner than the settle delay:
  // told the same way. A broken one is said at once on the main thread, before
  // that write sets the file aside.
  state_->editToken = preferences.addOutsideEditObserver([weak](const JsonFilePreferences::OutsideEdit& edit) {
    auto s = weak.lock();
    if (!s) return;
    auto tell = [weak, edit] {
      auto s = weak.lock();
      if (!s) return;
      if (!edit.readable && s->unreadable) s->unreadable(edit.status);
      if (edit.mended && s->mended) s->mended(s->preferences.path());
      if (edit.readable && !edit.changed.empty() && s->applied) s->applied(edit.changed);
    };
    if (!edit.readable && s->loop.isMainThread())
      tell();
    else
      s->loop.post(std::move(tell));
  });
  // Heard on this thread while the reload runs.
  state_->token = preferences.addObserver([weak](const std::string& key) {
    if (auto s = weak.lock()) {
      std::lock_guard lock(s->mutex);
      s->changed.push_back(key);
    }
  });
}

PreferencesFileWatch::~PreferencesFileWatch() {
  state_->preferences.removeObserver(state_->token);
  state_->preferences.removeObserver(state_->editToken);
  if (state_->pending) state_->loop.cancel(*state_->pending);
  state_->watcher = nullptr;
  state_.reset();
}

}  // namespace velkor
