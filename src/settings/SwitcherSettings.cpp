/*
 * Answers what a setting currently is and which switcher profiles apply. The general readers go
 * through one lookup that weighs the feature's state, the stored value, the plugin's value and the
 * built-in one, while several layout and sidebar queries read the preferences directly. Layout
 * answers also depend on the session, whose profile can override the stored layout. Nothing is
 * cached except the profiles and their error text, which change when refreshProfiles runs, so that
 * must be called after plugins or the stored list change.
 */
#include "settings/SwitcherSettings.h"

#include <algorithm>
#include <utility>

#include "model/WindowTitleFilter.h"
#include "platform/PreferenceReaders.h"
#include "settings/FeatureIds.h"

namespace velkor {

namespace {

// Checks the type and not the accepted values, so an unknown string such as "gird" for
// "switcherLayout" still passes. An empty list passes as a dictionary list, because all_of holds
// for no elements.
bool hasType(const PreferenceValue& v, SettingType type) {
  using A = PreferenceValue::Array;
  switch (type) {
    case SettingType::boolean: return v.getIf<bool>() != nullptr;
    case SettingType::number: return v.getIf<int64_t>() || v.getIf<double>();
    case SettingType::string: return v.getIf<std::string>() != nullptr;
    case SettingType::stringList: return readStringArray(v).has_value();
    case SettingType::dictionaryList: {
      auto list = v.getIf<A>();
      return list && std::all_of(list->begin(), list->end(), [](const PreferenceValue& e) {
               return e.getIf<PreferenceValue::Dictionary>() != nullptr;
             });
    }
    // Elements are not looked at here, so a list of mixed contents passes.
    case SettingType::recordList: return v.getIf<A>() != nullptr;
    case SettingType::dictionary: return v.getIf<PreferenceValue::Dictionary>() != nullptr;
  }
  return false;
}

// One letter shortcut, its display title and the feature that must be enabled for it to work.
struct BuiltInAction {
  const char* letter;
  const char* title;
  const char* feature;
};

// "window-actions" letters are consulted before the "groups" ones.
constexpr BuiltInAction kBuiltInActions[] = {
    {"w", "Close window", FeatureId::windowActions},
    {"m", "Minimize or restore", FeatureId::windowActions},
    {"h", "Hide or show app", FeatureId::windowActions},
    {"q", "Quit app", FeatureId::windowActions},
    {"f", "Full screen", FeatureId::windowActions},
    {"z", "Zoom window", FeatureId::windowActions},
    {"g", "Save group", FeatureId::groups},
    {"r", "Restore group", FeatureId::groups},
};

}  // namespace

// The three arguments are kept by reference and must outlive this object. The profiles start as
// the built-in ones, so configuredProfiles has an answer before the first refreshProfiles.
SwitcherSettings::SwitcherSettings(Preferences& preferences, const PluginSettingsSource& plugins,
                                   const SwitcherSessionState& session)
    : preferences_(preferences),
      plugins_(plugins),
      session_(session),
      store_(preferences),
      configuredProfiles_(SwitcherProfiles::definitions(std::nullopt).profiles) {}

// A feature whose plugin is not loaded is off whatever the user stored. For a loaded one a missing
// flag means on.
bool SwitcherSettings::featureEnabled(const std::string& featureID) const {
  if (!plugins_.feature(featureID)) return false;
  return readBool(preferences_.get(SettingsKey::featureEnabled(featureID))).value_or(true);
}

bool SwitcherSettings::actionEnabled(const std::string& actionName) const {
  return readBool(preferences_.get(SettingsKey::actionEnabled(actionName))).value_or(true);
}

std::optional<PreferenceValue> SwitcherSettings::value(const UserDefaultsKey& key) const {
  // The stored value is skipped but not erased: with its feature off, a stored "light" for
  // "appearance.theme" reads as "dark", and "light" returns once the feature is on again.
  if (!key.feature.empty() && !featureEnabled(key.feature)) return key.builtIn;
  if (auto stored = preferences_.get(key.key); stored && hasType(*stored, key.type)) return stored;
  // Only a setting backed by one plugin value of the same name falls back to it;
  // a composite one (a width and a height) is read by its owner.
  if (!key.feature.empty() && key.pluginSettings.size() == 1) {
    if (auto feature = plugins_.feature(key.feature)) {
      auto it = feature->find(key.pluginSettings.front());
      if (it != feature->end() && hasType(it->second, key.type)) return it->second;
    }
  }
  return key.builtIn;
}

std::optional<PreferenceValue> SwitcherSettings::value(std::string_view key) const {
  const UserDefaultsKey* entry = findUserDefaultsKey(key);
  // A key outside the index has no known type, gate or default, so its raw stored value is
  // returned, or nothing.
  if (!entry) return preferences_.get(std::string(key));
  return value(*entry);
}

bool SwitcherSettings::boolValue(std::string_view key) const { return readBool(value(key)).value_or(false); }

std::optional<double> SwitcherSettings::numberValue(std::string_view key) const { return readDouble(value(key)); }

std::optional<std::string> SwitcherSettings::stringValue(std::string_view key) const { return readString(value(key)); }

std::vector<std::string> SwitcherSettings::stringListValue(std::string_view key) const {
  return readStringArray(value(key)).value_or(std::vector<std::string>{});
}

bool SwitcherSettings::includeAccessoryApps() const { return boolValue(SettingsKey::includeAccessoryApps); }

std::optional<std::string> SwitcherSettings::builtInShortcutAction(const std::string& letter) const {
  return builtInShortcutAction(letter, [this](const std::string& id) { return featureEnabled(id); });
}

// The first row with the letter decides, so a disabled feature ends the search: "g" gives nothing
// while the groups feature is off. The comparison is exact, so "W" finds no row.
std::optional<std::string> SwitcherSettings::builtInShortcutAction(
    const std::string& letter, const std::function<bool(const std::string&)>& featureEnabled) {
  for (const auto& action : kBuiltInActions) {
    if (letter == action.letter) {
      if (!featureEnabled(action.feature)) return std::nullopt;
      return std::string(action.title);
    }
  }
  return std::nullopt;
}

// With the favorites feature off both lists come out empty, since the built-in values are empty
// arrays.
AppFilters SwitcherSettings::appFilters() const {
  return {stringListValue(SettingsKey::favoritesPinned), stringListValue(SettingsKey::favoritesExcluded)};
}

std::vector<std::string> SwitcherSettings::excludedWindowTitles() const {
  return WindowTitleFilter::patterns(stringListValue(SettingsKey::favoritesExcludedWindowTitles));
}

bool SwitcherSettings::showAppLabels() const {
  return readBool(preferences_.get(SettingsKey::showAppLabels)).value_or(false);
}

std::string SwitcherSettings::selectedLayout() const {
  // The session object can still describe the last session, so its override counts only while one
  // is open. Without an override the stored layout applies.
  if (session_.active()) {
    if (auto layoutOverride = session_.sessionLayoutOverride()) return *layoutOverride;
  }
  return readString(preferences_.get(SettingsKey::switcherLayout)).value_or("apps");
}

// Asks the profile itself, because the session's override turns "appsOnly" into "apps", which
// selectedLayout could not tell from a stored "apps".
bool SwitcherSettings::appsOnlyLayout() const {
  if (!session_.active() || !featureEnabled(FeatureId::layouts)) return false;
  auto profile = session_.sessionProfile();
  return profile && profile->layout == "appsOnly";
}

bool SwitcherSettings::windowListLayout() const {
  if (!featureEnabled(FeatureId::layouts)) return false;
  auto layout = selectedLayout();
  return layout == "windows" || layout == "sidebar";
}

bool SwitcherSettings::windowGridLayout() const {
  return featureEnabled(FeatureId::layouts) && selectedLayout() == "grid";
}

// Does not ask whether a session is open, so after closing it answers for the last one.
bool SwitcherSettings::sessionUsesWindowFiltering() const {
  auto profile = session_.sessionProfile();
  if (profile && (profile->windowFilter != "all" || profile->appScope != "all")) return true;
  return !session_.sessionExcludedWindowTitles().empty();
}

bool SwitcherSettings::sessionUsesWindowRecency() const {
  auto profile = session_.sessionProfile();
  return profile && profile->sortRecentWindows && (windowListLayout() || windowGridLayout());
}

double SwitcherSettings::sidebarPreferredWidth() const {
  // An absent width equals neither string and so ends at 320.
  auto width = readString(preferences_.get(SettingsKey::sidebarWidth));
  if (width == "compact") return 260;
  if (width == "wide") return 420;
  return 320;
}

void SwitcherSettings::refreshProfiles() {
  SwitcherProfileParseResult result;
  // Before the plugins are read the profiles the user stored apply, unless
  // the user switched them off: the built-in default would grab, and report,
  // a shortcut for a profile the user does not have.
  const bool hotkeysAwaited =
      !plugins_.featuresRead() &&
      readBool(preferences_.get(SettingsKey::featureEnabled(FeatureId::hotkeys))).value_or(true);
  // A stored list replaces the feature's definitions whole; the two are not merged.
  if (featureEnabled(FeatureId::hotkeys) || hotkeysAwaited) {
    if (auto stored = store_.load()) {
      result = std::move(stored->result);
    } else {
      result = SwitcherProfiles::definitions(plugins_.feature(FeatureId::hotkeys));
    }
  } else {
    // The stored list is ignored, not deleted: switching the feature back on restores it.
    result = SwitcherProfiles::definitions(std::nullopt);
  }
  // Profiles are taken over even when there are errors, so one bad definition does not discard
  // those that parsed.
  configuredProfiles_ = std::move(result.profiles);
  if (result.errors.empty()) {
    profileError_.reset();
  } else {
    std::string joined;
    for (const auto& message : result.errors) {
      if (!joined.empty()) joined += "; ";
      joined += message;
    }
    profileError_ = std::move(joined);
  }
  // Runs last so that the hook sees the new profiles and error. It may be unset, and calling an
  // empty std::function would throw.
  if (configureTrackpadInput_) configureTrackpadInput_();
}

}  // namespace velkor
