#pragma once
// User defaults kept in a typed JSON file (one file per domain); the file's
// text is PreferencesFileText's.
//
// The file is replaced atomically on every change (a temporary file in the same
// folder, flushed, renamed over the old one, then the folder flushed), with mode
// 0600 in a folder made private (0700) whatever the umask. A link at the path
// (a dotfile manager's) is followed when it leads to a regular file of the
// user's, and written through: the target is replaced in its own folder. Any
// other link, and any file that can't be used (unreadable, corrupt, not a
// regular file, owned by another user, over the size limit) is never
// overwritten: it is renamed to "<name>.unreadable-<UTC time>" and the defaults
// apply; when it can't be moved nothing is written at all. A value that can't
// be read leaves out only its own key and is written back as it stood. A
// change the disk refuses stays in memory and goes with the next write (or
// writeUnsaved() as the program ends); one
// that would make the file larger than the reader takes is refused. status()
// and every set() tell which.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Preferences.h"
#include "platform/linux/PreferencesFileText.h"

namespace velkor {

class JsonFilePreferences final : public Preferences {
 public:
  // Whether the program can read a stored value as its key's: one it can't
  // counts as a value the store can't read, so no writer replaces it before
  // the user was told and the file as it was copied aside.
  using ValueCheck = PreferencesFileText::ValueCheck;
  using Member = PreferencesFileText::Member;
  using Decoded = PreferencesFileText::Decoded;

  // readOnly: the file is read and followed as another program edits it, but
  // never written, copied or set aside; changes stay in memory, and an edit
  // of the file is taken only for the keys it changed.
  enum class Access { readWrite, readOnly };

  // Reads the file at once; a missing file is an empty store.
  explicit JsonFilePreferences(std::string path, std::string domain = "local.swivane.app", ValueCheck check = {},
                               Access access = Access::readWrite);

  // <config>/Swivane/<domain>.json, where <config> is $XDG_CONFIG_HOME when it
  // is an absolute path, else $HOME/.config; none when neither is usable.
  static std::optional<std::string> defaultPath(const std::string& domain = "local.swivane.app");
  static std::optional<std::string> defaultPath(const std::string& domain, const char* xdgConfigHome, const char* home);

  const std::string& domain() const override { return domain_; }
  std::optional<PreferenceValue> get(const std::string& key) const override;
  PreferencesWrite set(const std::string& key, PreferenceValue value) override;
  PreferencesWrite remove(const std::string& key) override;
  std::map<std::string, PreferenceValue> snapshot() const override;
  bool unreadable(const std::string& key) const override;
  ObserverToken addFailureObserver(FailureObserver observer) override;
  ObserverToken addObserver(Observer observer) override;
  void removeObserver(ObserverToken token) override;
  PreferencesStatus status() const override;

  // Reads the file again (another program may have written it); observers hear
  // every key whose value changed.
  void reload();
  // The same for a change noticed while running: a file that can't be read
  // whole right now (a writer still at work, a broken edit) leaves the values
  // as they are and is set aside before the next write, never overwritten;
  // false then, and status() says editUnreadable. Values that were already
  // unreadable at load and stand unchanged are no fault. A removed file
  // counts as empty.
  bool reloadIfReadable();
  // True once after the file became readable again since a change left it
  // unreadable (the user mended a broken edit).
  bool takeMended();
  const std::string& path() const { return path_; }

  // What the check before every write found when another program had changed
  // the file since it was last read, however recently (a file watcher may not
  // have told yet): the change is taken as reloadIfReadable() takes it, and
  // told here outside the store's lock, before the write goes on. `readable`
  // false: the write sets the file aside (status() says editUnreadable until
  // then); else `changed` holds the keys the edit changed.
  struct OutsideEdit {
    bool readable = true;
    // Readable after an edit that could not be read: the file is in use again.
    bool mended = false;
    std::vector<std::string> changed;
    PreferencesStatus status;
  };
  using OutsideEditObserver = std::function<void(const OutsideEdit& edit)>;
  ObserverToken addOutsideEditObserver(OutsideEditObserver observer);
  // Such a change taken now, before a write is computed (see Preferences).
  bool takeOutsideEdit() override;
  Unsaved writeUnsaved() override;

  // The file at `path` as a reader that never writes sees it: a link is
  // followed to a regular file of the user's, a missing file is empty, and
  // nothing is set aside or copied. None when it can't be read whole.
  static std::optional<Decoded> readOnly(const std::string& path, const ValueCheck& check = {});

 private:
  // Where the file's bytes are: the path, or the regular file a link there
  // leads to. None (and the link set aside) when a link leads elsewhere.
  std::optional<std::string> fileLocked();
  std::map<std::string, PreferenceValue> loadLocked();
  bool setAsideLocked(PreferencesFileFault fault);
  void keepCopyLocked(std::string_view text, std::vector<std::string> unreadableKeys);
  std::string composeLocked() const;
  PreferencesWrite writeLocked();
  PreferencesWrite failedLocked() const;
  PreferencesStatus statusLocked() const;
  void notify(const std::vector<std::string>& keys) const;
  // reloadIfReadable() under the lock; the keys that changed go to `changed`.
  bool reloadIfReadableLocked(std::vector<std::string>& changed);
  // The file as a write or a read last left it: a change of any of these
  // means another program wrote it. None while there is no file.
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified = 0, changed = 0;  // nanoseconds
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  std::optional<Stamp> stampNow() const;
  void notifyFailure(const std::string& key, const PreferencesWrite& write) const;

  const std::string path_;
  const std::string domain_;
  const ValueCheck check_;
  const bool readOnly_;
  mutable std::mutex mutex_;
  std::map<std::string, PreferenceValue> values_;
  std::map<std::string, PreferenceValue> stored_;  // the file's values as last read or written
  std::vector<Member> unreadable_;                 // written back as they stood
  PreferencesStatus loadStatus_;
  bool writesRefused_ = false;  // an unusable file sits at the path and couldn't be moved
  // The file changed into one that can't be read; it is set aside before the next write.
  std::optional<PreferencesFileFault> editFault_;
  std::optional<PreferencesFaultPlace> editPlace_;  // where that edit goes wrong
  bool mended_ = false;                             // see takeMended()
  int writeError_ = 0;                              // errno of the last failed write, 0 after a good one
  bool writeTooLarge_ = false;                      // the last change was refused for its size
  std::map<ObserverToken, Observer> observers_;
  std::map<ObserverToken, FailureObserver> failureObservers_;
  std::map<ObserverToken, OutsideEditObserver> outsideEditObservers_;
  std::optional<Stamp> seen_;
  ObserverToken nextToken_ = 1;
};

}  // namespace velkor
