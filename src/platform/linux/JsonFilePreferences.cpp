/*
 * Finds where a preferences file lives and answers reads and changes from a map in memory, guarded
 * by one mutex. A change first takes in what another program wrote to the file, then alters the
 * map and writes the whole file under the lock. Observers are told only after the lock is
 * released, so they may call back into the store. A failed write is remembered, which makes later
 * calls try again even when their own change is empty.
 */
#include "platform/linux/JsonFilePreferences.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "foundation/Files.h"

namespace velkor {

std::optional<std::string> JsonFilePreferences::defaultPath(const std::string& domain) {
  // getenv gives null for an unset variable; the overload below takes null as unusable.
  return defaultPath(domain, ::getenv("XDG_CONFIG_HOME"), ::getenv("HOME"));
}

std::optional<std::string> JsonFilePreferences::defaultPath(const std::string& domain, const char* xdgConfigHome,
                                                            const char* home) {
  std::string config;
  // A relative path counts as unset, since it would make the file depend on the working directory.
  if (xdgConfigHome && xdgConfigHome[0] == '/')
    config = xdgConfigHome;
  else if (home && home[0] == '/')
    config = std::string(home) + "/.config";
  else
    return std::nullopt;
  while (config.size() > 1 && config.back() == '/') config.pop_back();
  // With XDG_CONFIG_HOME "/cfg//" the loop leaves "/cfg", giving "/cfg/Swivane/<domain>.json".
  return config + "/Swivane/" + domain + ".json";
}

std::optional<PreferenceValue> JsonFilePreferences::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

PreferencesWrite JsonFilePreferences::set(const std::string& key, PreferenceValue value) {
  // Called before the lock is taken because it tells its observers outside the lock; the
  // comparison below then sees the file's latest values.
  takeOutsideEdit();
  PreferencesWrite written;
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    const bool same = it != values_.end() && it->second == value;
    // The same value again is written again while the last write failed.
    if (same && writeError_ == 0 && !writesRefused_) return {};
    std::optional<PreferenceValue> previous;
    if (it != values_.end()) previous = it->second;
    const auto unreadableBefore = unreadable_;
    // The new value replaces a member of this name that couldn't be read, which would otherwise be
    // written back beside it.
    std::erase_if(unreadable_, [&](const Member& m) { return m.name == key; });
    values_.insert_or_assign(key, std::move(value));
    // The text is composed from values_ and unreadable_, so both must be up to date by now.
    written = writeLocked();
    changed = !same;
    // Only a refusal for size is rolled back; after any other failure the new value stays in
    // memory for the next write.
    if (writeTooLarge_) {
      // Refused: the file would be one the next start can't read.
      if (previous)
        values_.insert_or_assign(key, std::move(*previous));
      else
        values_.erase(key);
      unreadable_ = unreadableBefore;
      changed = false;
    }
  }
  // When the disk refuses the write, observers hear of the change first and then of the failure; a
  // change refused for size brings the failure alone.
  if (changed) notify({key});
  if (!written.stored) notifyFailure(key, written);
  return written;
}

PreferencesWrite JsonFilePreferences::remove(const std::string& key) {
  takeOutsideEdit();
  PreferencesWrite written;
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    changed = values_.erase(key) != 0;
    // Removing an absent key still writes when the last write failed.
    if (!changed && writeError_ == 0) return {};
    written = writeLocked();
  }
  if (changed) notify({key});
  if (!written.stored) notifyFailure(key, written);
  return written;
}

Preferences::Unsaved JsonFilePreferences::writeUnsaved() {
  std::lock_guard lock(mutex_);
  if (readOnly_ || (writeError_ == 0 && !writesRefused_)) return {};
  Unsaved unsaved;
  unsaved.write = writeLocked();
  if (unsaved.write.stored) return unsaved;
  // What the file lacks of the values in use: the changes lost with the program.
  for (const auto& [key, value] : values_) {
    auto it = stored_.find(key);
    if (it == stored_.end() || !(it->second == value)) unsaved.keys.push_back(key);
  }
  // Keys removed in memory that the file still holds. With a=1, b=2 stored and a=3, c=4 in use,
  // the first loop adds a and c, this one b.
  for (const auto& [key, value] : stored_)
    if (!values_.contains(key)) unsaved.keys.push_back(key);
  std::sort(unsaved.keys.begin(), unsaved.keys.end());
  return unsaved;
}

bool JsonFilePreferences::unreadable(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return std::any_of(unreadable_.begin(), unreadable_.end(), [&](const Member& m) { return m.name == key; });
}

std::map<std::string, PreferenceValue> JsonFilePreferences::snapshot() const {
  std::lock_guard lock(mutex_);
  return values_;
}

Preferences::ObserverToken JsonFilePreferences::addFailureObserver(FailureObserver observer) {
  std::lock_guard lock(mutex_);
  // One counter numbers all three kinds of observer, so a token is found in one map at most and
  // removeObserver can try each.
  ObserverToken token = nextToken_++;
  failureObservers_.emplace(token, std::move(observer));
  return token;
}

Preferences::ObserverToken JsonFilePreferences::addOutsideEditObserver(OutsideEditObserver observer) {
  std::lock_guard lock(mutex_);
  ObserverToken token = nextToken_++;
  outsideEditObservers_.emplace(token, std::move(observer));
  return token;
}

Preferences::ObserverToken JsonFilePreferences::addObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  ObserverToken token = nextToken_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

void JsonFilePreferences::removeObserver(ObserverToken token) {
  std::lock_guard lock(mutex_);
  observers_.erase(token);
  failureObservers_.erase(token);
  outsideEditObservers_.erase(token);
}

PreferencesStatus JsonFilePreferences::status() const {
  std::lock_guard lock(mutex_);
  return statusLocked();
}

// The caller holds mutex_, which can't be locked twice by one thread.
PreferencesStatus JsonFilePreferences::statusLocked() const {
  PreferencesStatus status = loadStatus_;
  status.readOnly = readOnly_;
  if (editFault_) {
    status.problem = PreferencesProblem::editUnreadable;
    status.fault = editFault_;
    status.faultPlace = editPlace_;
  }
  // A failed write outranks an unreadable edit: its status replaces the one built above.
  if (writeError_ != 0) return failedLocked().status;
  return status;
}

void JsonFilePreferences::notifyFailure(const std::string& key, const PreferencesWrite& write) const {
  // Observers are copied under the lock and called without it, so one may add or remove observers;
  // one removed meanwhile may still get this call.
  std::vector<FailureObserver> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [token, observer] : failureObservers_) targets.push_back(observer);
  }
  for (const auto& observer : targets) observer(key, write);
}

void JsonFilePreferences::notify(const std::vector<std::string>& keys) const {
  if (keys.empty()) return;
  std::vector<Observer> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [token, observer] : observers_) targets.push_back(observer);
  }
  for (const auto& key : keys)
    for (const auto& observer : targets) observer(key);
}

std::optional<JsonFilePreferences::Decoded> JsonFilePreferences::readOnly(const std::string& path,
                                                                          const ValueCheck& check) {
  std::error_code error;
  std::string target = path;
  if (std::filesystem::is_symlink(path, error)) {
    // Resolves the whole chain of links. A link that leads nowhere is an error here, so it gives
    // none, unlike a missing file, which reads as empty.
    target = std::filesystem::canonical(path, error).string();
    if (error) return std::nullopt;
  }
  FileSystem::OpenChecks checks;
  checks.owner = ::getuid();
  auto text = FileSystem::readFile(target, preferencesFileLimit, checks);
  if (!text.ok()) {
    if (text.error().kind == FileErrorKind::notFound) return Decoded{};
    return std::nullopt;
  }
  return PreferencesFileText::decodeReadable(text.value(), check);
}

}  // namespace velkor
