#pragma once
// Every user-defaults key the application reads or writes, with its type, its
// built-in value and the feature plugin that gates it and supplies a fallback.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Preferences.h"

namespace velkor {

namespace SettingsKey {
// General and switcher
inline constexpr const char* switcherLayout = "switcherLayout";
inline constexpr const char* showAppLabels = "showAppLabels";
inline constexpr const char* persistentSwitcher = "persistentSwitcher";
inline constexpr const char* displayID = "displayID";
inline constexpr const char* switcherProfiles = "switcherProfiles";
inline constexpr const char* includeAccessoryApps = "hotkeys.includeAccessoryApps";
inline constexpr const char* expandDelay = "appearance.expandDelay";
inline constexpr const char* iconSize = "appearance.iconSize";
inline constexpr const char* trayPreviewSize = "appearance.trayPreviewSize";
inline constexpr const char* autoSizeGrid = "appearance.autoSizeGrid";
inline constexpr const char* theme = "appearance.theme";
inline constexpr const char* panelPosition = "appearance.panelPosition";
inline constexpr const char* moveToSwitcherDisplay = "display.moveToSwitcherDisplay";
// Search
inline constexpr const char* typeToSearch = "search.typeToSearch";
inline constexpr const char* rememberChoices = "search.rememberChoices";
inline constexpr const char* persistDocuments = "search.persistDocuments";
inline constexpr const char* documentChoices = "search.documentChoices";
inline constexpr const char* fastSearchEnabled = "fastSearch.enabled";
inline constexpr const char* fastSearchModifier = "fastSearch.modifier";
inline constexpr const char* fastSearchProfile = "fastSearch.profile";
// Window actions
inline constexpr const char* keepOpenAfterClose = "windowActions.keepOpenAfterClose";
inline constexpr const char* afterCloseSelection = "windowActions.afterCloseSelection";
inline constexpr const char* afterMinimizeSelection = "windowActions.afterMinimizeSelection";
inline constexpr const char* afterQuitSelection = "windowActions.afterQuitSelection";
inline constexpr const char* afterZoomSelection = "windowActions.afterZoomSelection";
// Sidebar
inline constexpr const char* sidebarMode = "sidebarMode";
inline constexpr const char* sidebarWindowFilter = "sidebarWindowFilter";
inline constexpr const char* sidebarSortOrder = "sidebarSortOrder";
inline constexpr const char* sidebarWindowOrder = "sidebarWindowOrder";
inline constexpr const char* sidebarEdge = "sidebarEdge";
inline constexpr const char* sidebarWidth = "sidebarWidth";
inline constexpr const char* sidebarPreviews = "sidebarPreviews";
inline constexpr const char* sidebarLargePreviews = "sidebarLargePreviews";
// Previews, gestures, favorites, browser, window groups
inline constexpr const char* previewsEnabled = "previews.enabled";
inline constexpr const char* previewsKeepLast = "previews.keepLast";
inline constexpr const char* scrollModifier = "gesture.scroll.modifier";
inline constexpr const char* scrollProfile = "gesture.scroll.profile";
inline constexpr const char* trackpadMode = "gesture.trackpad.mode";
inline constexpr const char* trackpadProfile = "gesture.trackpad.profile";
inline constexpr const char* favoritesPinned = "plugin.favorites.pinned";
inline constexpr const char* favoritesExcluded = "plugin.favorites.excluded";
inline constexpr const char* favoritesExcludedWindowTitles = "plugin.favorites.excludedWindowTitles";
inline constexpr const char* browserKeepConnected = "browser.search.keepConnected";
inline constexpr const char* savedWindowGroups = "savedWindowGroups";

// Per-plugin keys, built at run time.
inline std::string featureEnabled(const std::string& featureID) { return "plugin." + featureID + ".enabled"; }
inline std::string actionEnabled(const std::string& actionName) { return "plugin.action." + actionName + ".enabled"; }
inline std::string pluginShortcut(const std::string& pluginFileName) { return "plugin.shortcut." + pluginFileName; }
}  // namespace SettingsKey

// The domain of the application's user defaults.
inline constexpr const char* kSettingsDomain = "local.swivane.app";

enum class SettingType { boolean, number, string, stringList, dictionaryList, recordList, dictionary };

struct UserDefaultsKey {
  std::string key;
  SettingType type;
  // The value when neither the user nor the plugin supplies one; absent where the
  // absence itself means something ("the display under the pointer", "no groups").
  std::optional<PreferenceValue> builtIn;
  // Feature plugin that must be enabled for the key to count; empty when none.
  std::string feature;
  // The feature plugin's settings that stand in for an absent key.
  std::vector<std::string> pluginSettings;
  // The accepted values of a string key; empty when any string (or no string) goes.
  std::vector<std::string> values;
};

// The whole index, grouped as the settings are.
const std::vector<UserDefaultsKey>& userDefaultsKeys();
const UserDefaultsKey* findUserDefaultsKey(std::string_view key);
// Whether a stored value has a type the program reads for its key (a number
// goes for a Boolean, any list for records). Keys the index does not hold are
// read by whoever wrote them: any value goes.
bool storedValueReadable(const std::string& key, const PreferenceValue& value);

}  // namespace velkor
