#pragma once
// Stand-ins for the plugin system and the switcher session.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "settings/PluginSettingsSource.h"
#include "settings/SwitcherSessionState.h"

namespace velkor {

class FakePlugins : public PluginSettingsSource {
 public:
  std::map<std::string, PreferenceValue::Dictionary> features;

  std::optional<PreferenceValue::Dictionary> feature(const std::string& id) const override {
    auto it = features.find(id);
    if (it == features.end()) return std::nullopt;
    return it->second;
  }
  void load(const std::string& id, PreferenceValue::Dictionary settings = {}) { features[id] = std::move(settings); }
};

class FakeSession : public SwitcherSessionState {
 public:
  bool isActive = false;
  std::optional<SwitcherProfile> profile;
  std::optional<std::string> layoutOverride;
  std::vector<std::string> excludedTitles;

  bool active() const override { return isActive; }
  std::optional<SwitcherProfile> sessionProfile() const override { return profile; }
  std::optional<std::string> sessionLayoutOverride() const override { return layoutOverride; }
  std::vector<std::string> sessionExcludedWindowTitles() const override { return excludedTitles; }
};

}  // namespace velkor
