#pragma once
// Plugin settings kept in a map: a feature is on when it has an entry, and its
// entry is its settings.
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "settings/PluginSettingsSource.h"

namespace velkor::test {

class MapPluginSettings : public PluginSettingsSource {
 public:
  std::optional<PreferenceValue::Dictionary> feature(const std::string& id) const override {
    auto it = features.find(id);
    if (it == features.end()) return std::nullopt;
    return it->second;
  }
  void load(const std::string& id, PreferenceValue::Dictionary settings = {}) { features[id] = std::move(settings); }

  std::map<std::string, PreferenceValue::Dictionary> features;
};

}  // namespace velkor::test
