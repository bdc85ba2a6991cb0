#pragma once
// User defaults held in memory only: the store tests and the simulated desktop
// use. Thread-safe.
#include <mutex>

#include "platform/Preferences.h"

namespace velkor {

class MemoryPreferences final : public Preferences {
 public:
  explicit MemoryPreferences(std::string domain = "local.swivane.app",
                             std::map<std::string, PreferenceValue> initial = {});

  const std::string& domain() const override { return domain_; }
  std::optional<PreferenceValue> get(const std::string& key) const override;
  PreferencesWrite set(const std::string& key, PreferenceValue value) override;
  PreferencesWrite remove(const std::string& key) override;
  std::map<std::string, PreferenceValue> snapshot() const override;
  ObserverToken addObserver(Observer observer) override;
  void removeObserver(ObserverToken token) override;

 private:
  void notify(const std::string& key) const;

  const std::string domain_;
  mutable std::mutex mutex_;
  std::map<std::string, PreferenceValue> values_;
  std::map<ObserverToken, Observer> observers_;
  ObserverToken nextToken_ = 1;
};

}  // namespace velkor
