#pragma once
// The settings queries every subsystem reads through, and the configured
// switcher profiles. Each query asks the user defaults afresh; a feature-bound
// setting is read in this order: off while its feature plugin is not enabled,
// then the user default, then the plugin's value, then the built-in default. A
// value of the wrong type counts as absent.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Preferences.h"
#include "settings/PluginSettingsSource.h"
#include "settings/SwitcherProfileStore.h"
#include "settings/SwitcherProfiles.h"
#include "settings/SwitcherSessionState.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

struct AppFilters {
  std::vector<std::string> pinned;    // bundle identifiers
  std::vector<std::string> excluded;  // bundle identifiers
  friend bool operator==(const AppFilters&, const AppFilters&) = default;
};

class SwitcherSettings {
 public:
  SwitcherSettings(Preferences& preferences, const PluginSettingsSource& plugins, const SwitcherSessionState& session);

  Preferences& preferences() const { return preferences_; }
  const SwitcherSessionState& session() const { return session_; }

  bool featureEnabled(const std::string& featureID) const;
  bool actionEnabled(const std::string& actionName) const;

  // A key of the index read in the lookup order; absent only where the index
  // gives no built-in value and nothing else supplies one.
  std::optional<PreferenceValue> value(const UserDefaultsKey& key) const;
  std::optional<PreferenceValue> value(std::string_view key) const;
  bool boolValue(std::string_view key) const;
  std::optional<double> numberValue(std::string_view key) const;
  std::optional<std::string> stringValue(std::string_view key) const;
  std::vector<std::string> stringListValue(std::string_view key) const;

  bool includeAccessoryApps() const;
  std::optional<std::string> builtInShortcutAction(const std::string& letter) const;
  // The same table over any feature query.
  static std::optional<std::string> builtInShortcutAction(
      const std::string& letter, const std::function<bool(const std::string&)>& featureEnabled);
  AppFilters appFilters() const;
  std::vector<std::string> excludedWindowTitles() const;
  bool showAppLabels() const;
  std::string selectedLayout() const;
  bool appsOnlyLayout() const;
  bool windowListLayout() const;
  bool windowGridLayout() const;
  bool sessionUsesWindowFiltering() const;
  bool sessionUsesWindowRecency() const;

  // Sidebar width in points from "sidebarWidth": 260 compact, 420 wide, else 320.
  double sidebarPreferredWidth() const;

  // Rebuilds the configured profiles and the profile error from the stored
  // list or the "hotkeys" feature, then runs the trackpad configuration.
  void refreshProfiles();
  const std::vector<SwitcherProfile>& configuredProfiles() const { return configuredProfiles_; }
  const std::optional<std::string>& profileError() const { return profileError_; }

  // The stored profile list; saving through it keeps entries that did not parse.
  SwitcherProfileStore& profileStore() { return store_; }

  // Runs after every profile refresh (the trackpad input follows the profiles).
  void setConfigureTrackpadInput(std::function<void()> hook) { configureTrackpadInput_ = std::move(hook); }

 private:
  Preferences& preferences_;
  const PluginSettingsSource& plugins_;
  const SwitcherSessionState& session_;
  SwitcherProfileStore store_;
  std::vector<SwitcherProfile> configuredProfiles_;
  std::optional<std::string> profileError_;
  std::function<void()> configureTrackpadInput_;
};

}  // namespace velkor
