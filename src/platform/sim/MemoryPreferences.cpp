#include "platform/sim/MemoryPreferences.h"

#include <vector>

namespace velkor {

MemoryPreferences::MemoryPreferences(std::string domain, std::map<std::string, PreferenceValue> initial)
    : domain_(std::move(domain)), values_(std::move(initial)) {}

std::optional<PreferenceValue> MemoryPreferences::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

PreferencesWrite MemoryPreferences::set(const std::string& key, PreferenceValue value) {
  {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it != values_.end() && it->second == value) return {};
    values_.insert_or_assign(key, std::move(value));
  }
  notify(key);
  return {};
}

PreferencesWrite MemoryPreferences::remove(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    if (values_.erase(key) == 0) return {};
  }
  notify(key);
  return {};
}

std::map<std::string, PreferenceValue> MemoryPreferences::snapshot() const {
  std::lock_guard lock(mutex_);
  return values_;
}

Preferences::ObserverToken MemoryPreferences::addObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  ObserverToken token = nextToken_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

void MemoryPreferences::removeObserver(ObserverToken token) {
  std::lock_guard lock(mutex_);
  observers_.erase(token);
}

void MemoryPreferences::notify(const std::string& key) const {
  std::vector<Observer> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [token, observer] : observers_) targets.push_back(observer);
  }
  // Outside the lock: an observer may read or write the store.
  for (const auto& observer : targets) observer(key);
}

}  // namespace velkor
