#pragma once
// The features this build carries itself while feature plugins cannot be
// loaded yet: each one whose area is wired into the program counts as a
// loaded feature without settings of its own, so the user's
// "plugin.<id>.enabled" switch still turns it off.
#include <optional>
#include <set>
#include <string>

#include "settings/PluginSettingsSource.h"

namespace velkor {

class BuiltInFeatures final : public PluginSettingsSource {
 public:
  // The window actions of an open session, the status menu's Open Windows and
  // the session search.
  static std::set<std::string> wiredFeatures() { return {"window-actions", "menu-switcher", "search"}; }

  explicit BuiltInFeatures(std::set<std::string> features = wiredFeatures()) : features_(std::move(features)) {}

  std::optional<PreferenceValue::Dictionary> feature(const std::string& id) const override;

 private:
  std::set<std::string> features_;
};

}  // namespace velkor
