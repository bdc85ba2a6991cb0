// Another program's edit of the file: read again and merged key by key.
#include <sys/stat.h>

#include <utility>

#include "foundation/Files.h"
#include "platform/linux/JsonFilePreferences.h"

namespace velkor {
namespace {

using Values = std::map<std::string, PreferenceValue>;

// The keys whose value differs between `before` and `after`, or that only one holds.
void addChangedKeys(const Values& before, const Values& after, std::vector<std::string>& changed) {
  for (const auto& [key, value] : before) {
    auto it = after.find(key);
    if (it == after.end() || !(it->second == value)) changed.push_back(key);
  }
  for (const auto& [key, value] : after)
    if (!before.count(key)) changed.push_back(key);
}

}  // namespace

void JsonFilePreferences::reload() {
  std::vector<std::string> changed;
  {
    std::lock_guard lock(mutex_);
    const auto before = stampNow();
    Values fresh = loadLocked();
    seen_ = stampNow() ? before : std::nullopt;
    stored_ = fresh;
    addChangedKeys(values_, fresh, changed);
    values_ = std::move(fresh);
  }
  notify(changed);
}

bool JsonFilePreferences::reloadIfReadable() {
  std::vector<std::string> changed;
  bool readable = true;
  {
    std::lock_guard lock(mutex_);
    readable = reloadIfReadableLocked(changed);
  }
  notify(changed);
  return readable;
}

bool JsonFilePreferences::takeMended() {
  std::lock_guard lock(mutex_);
  return std::exchange(mended_, false);
}

bool JsonFilePreferences::takeOutsideEdit() {
  std::vector<std::string> changed;
  OutsideEdit edit;
  std::vector<OutsideEditObserver> targets;
  {
    std::lock_guard lock(mutex_);
    if (stampNow() == seen_) return false;
    edit.readable = reloadIfReadableLocked(changed);
    edit.changed = changed;
    edit.status = statusLocked();
    edit.mended = std::exchange(mended_, false);
    if (edit.readable && changed.empty() && !edit.mended) return false;
    for (const auto& [token, observer] : outsideEditObservers_) targets.push_back(observer);
  }
  notify(changed);
  // Told before the write that sets an unreadable edit aside.
  for (const auto& observer : targets) observer(edit);
  return !changed.empty();
}

bool JsonFilePreferences::reloadIfReadableLocked(std::vector<std::string>& changed) {
  bool readable = true;
  seen_ = stampNow();
  {
    std::optional<Values> fresh;
    std::optional<PreferencesFileFault> fault = PreferencesFileFault::linkRefused;
    std::optional<PreferencesFaultPlace> place;
    if (auto file = fileLocked()) {
      FileSystem::OpenChecks checks;
      checks.owner = ::geteuid();
      auto text = FileSystem::readFile(*file, preferencesFileLimit, checks);
      fault = PreferencesFileFault::corrupt;
      if (text) {
        // Values that were unreadable at load may stand as they were; any new one is a broken edit.
        if (auto decoded = PreferencesFileText::decodeReadable(text.value(), check_);
            decoded && decoded->unreadable == unreadable_)
          fresh = std::move(decoded->values);
        else
          place = PreferencesFileText::faultPlace(text.value(), check_, unreadable_);
      } else if (text.error().kind == FileErrorKind::notFound) {
        fresh = Values{};
        unreadable_.clear();
      } else if (text.error().kind == FileErrorKind::tooLarge) {
        fault = PreferencesFileFault::tooLarge;
      } else if (text.error().kind == FileErrorKind::wrongOwner) {
        fault = PreferencesFileFault::foreignOwner;
      } else if (text.error().kind == FileErrorKind::wrongType || text.error().kind == FileErrorKind::isLink) {
        fault = PreferencesFileFault::notRegular;
      } else {
        fault = PreferencesFileFault::unreadable;
      }
    }
    if (!fresh) {
      readable = false;
      editFault_ = fault;
      editPlace_ = std::move(place);
    } else {
      if (editFault_) mended_ = true;
      editFault_.reset();
      editPlace_.reset();
      // Only what changed in the file since it was last read or written is
      // taken: a change the disk refused stays in memory until it is written.
      Values merged = values_;
      auto take = [&](const std::string& key) {
        auto now = fresh->find(key);
        auto before = stored_.find(key);
        const bool same =
            now == fresh->end() ? before == stored_.end() : before != stored_.end() && before->second == now->second;
        if (same) return;
        if (now == fresh->end())
          merged.erase(key);
        else
          merged.insert_or_assign(key, now->second);
      };
      for (const auto& [key, value] : stored_) take(key);
      for (const auto& [key, value] : *fresh) take(key);
      addChangedKeys(values_, merged, changed);
      values_ = std::move(merged);
      stored_ = std::move(*fresh);
    }
  }
  return readable;
}

}  // namespace velkor
