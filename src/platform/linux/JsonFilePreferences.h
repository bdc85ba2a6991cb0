#pragma once
// User defaults kept in a typed JSON file (one file per domain).
//
// Values keep their exact types: Booleans and numbers are JSON Booleans and
// numbers, integers are written without a fraction and floating-point numbers
// always with one ("2.0"). Data is {"$data": "<base64>"}, a floating-point value
// that JSON can't spell is {"$double": "nan" | "inf" | "-inf"}, and a dictionary
// with a key beginning with "$" is wrapped as {"$dict": {...}} so it is never
// mistaken for one of these.
//
// The file is replaced atomically on every change (a temporary file in the same
// folder, flushed, renamed over the old one, then the folder flushed), with mode
// 0600 in a folder created with mode 0700, and opened without following a link.
// A file that can't be used (unreadable, corrupt, not a regular file, owned by
// another user) is never overwritten: it is renamed to
// "<name>.unreadable-<UTC time>" and the defaults apply; when it can't be moved
// nothing is written at all. status() tells which.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Preferences.h"

namespace velkor {

class JsonFilePreferences final : public Preferences {
 public:
  // Reads the file at once; a missing file is an empty store.
  explicit JsonFilePreferences(std::string path, std::string domain = "local.swivane.app");

  // <config>/Swivane/<domain>.json, where <config> is $XDG_CONFIG_HOME when it
  // is an absolute path, else $HOME/.config; none when neither is usable.
  static std::optional<std::string> defaultPath(const std::string& domain = "local.swivane.app");
  static std::optional<std::string> defaultPath(const std::string& domain, const char* xdgConfigHome,
                                                const char* home);

  const std::string& domain() const override { return domain_; }
  std::optional<PreferenceValue> get(const std::string& key) const override;
  void set(const std::string& key, PreferenceValue value) override;
  void remove(const std::string& key) override;
  std::map<std::string, PreferenceValue> snapshot() const override;
  ObserverToken addObserver(Observer observer) override;
  void removeObserver(ObserverToken token) override;
  PreferencesStatus status() const override;

  // Reads the file again (another program may have written it); observers hear
  // every key whose value changed.
  void reload();
  // The same for a change noticed while running: a file that can't be read
  // whole right now (a writer still at work, a broken edit) leaves the values
  // as they are and is set aside before the next write, never overwritten;
  // false then. A removed file counts as empty.
  bool reloadIfReadable();
  const std::string& path() const { return path_; }

  // The file's text for a set of values, and back; none when the text is not a
  // file this store wrote (or could have written).
  static std::string encode(const std::map<std::string, PreferenceValue>& values);
  static std::optional<std::map<std::string, PreferenceValue>> decode(std::string_view text);
  // The readable members of a file's top-level object: a value this store
  // can't represent (null, an integer beyond 64 bits, an overflowing number,
  // invalid UTF-8, an unmarked "$" key) leaves out only its own key. None when
  // the text is not a JSON object at all.
  struct Decoded {
    std::map<std::string, PreferenceValue> values;
    std::vector<std::string> unreadableKeys;  // repaired to valid UTF-8
  };
  static std::optional<Decoded> decodeReadable(std::string_view text);

 private:
  std::map<std::string, PreferenceValue> loadLocked();
  bool setAsideLocked(PreferencesFileFault fault);
  void keepCopyLocked(std::string_view text, std::vector<std::string> unreadableKeys);
  void writeLocked();
  void notify(const std::vector<std::string>& keys) const;

  const std::string path_;
  const std::string domain_;
  mutable std::mutex mutex_;
  std::map<std::string, PreferenceValue> values_;
  PreferencesStatus loadStatus_;
  bool writesRefused_ = false;
  bool unreadableSinceReload_ = false;  // set aside before the next write  // an unusable file sits at the path and couldn't be moved
  int writeError_ = 0;          // errno of the last failed write, 0 after a good one
  std::map<ObserverToken, Observer> observers_;
  ObserverToken nextToken_ = 1;
};

}  // namespace velkor
