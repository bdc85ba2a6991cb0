#pragma once
// What settings need of the plugin system: the loaded feature plugins and the
// default values of their settings.
#include <optional>
#include <string>

#include "platform/Preferences.h"

namespace velkor {

class PluginSettingsSource {
 public:
  virtual ~PluginSettingsSource() = default;
  // The settings dictionary of a loaded feature, switched on or not; absent when
  // no feature with this id is loaded.
  virtual std::optional<PreferenceValue::Dictionary> feature(const std::string& id) const = 0;
  // False until the plugin folder has been read once: until then an absent
  // feature may still come.
  virtual bool featuresRead() const { return true; }
};

}  // namespace velkor
