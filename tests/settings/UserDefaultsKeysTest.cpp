/*
 * Holds the index of settings keys to a second, hand-written copy, so a change to a key's type,
 * default, feature or plugin settings has to be made in both places. The first test looks each row
 * of the copy up in the index; as no key is repeated in the copy, equal sizes turn that one-way
 * lookup into a match both ways. The second test pins the exact text of keys composed from a
 * feature or script name, along with the settings domain.
 */
#include "settings/UserDefaultsKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace velkor {
namespace {

using T = SettingType;
using V = PreferenceValue;
using Array = PreferenceValue::Array;

// The rows below fill these fields by position. key and feature have the same type, so swapping
// them would still compile.
struct Expected {
  const char* key;
  SettingType type;
  // Empty means that the index gives no default, which differs from a default of false, 0.0 or an
  // empty list: displayID has none, while plugin.favorites.pinned has V(Array{}).
  std::optional<PreferenceValue> builtIn;
  const char* feature;
  // Can be empty although a feature is named, as for search.typeToSearch, and can hold several
  // names for one key: appearance.trayPreviewSize lists both previewWidth and previewHeight.
  std::vector<std::string> pluginSettings;
};

// The index as the settings document it, key by key.
std::vector<Expected> expectedIndex() {
  const std::optional<PreferenceValue> none;
  return {
      {"switcherLayout", T::string, V("apps"), "", {}},
      {"showAppLabels", T::boolean, V(false), "", {}},
      {"persistentSwitcher", T::boolean, V(false), "", {}},
      {"displayID", T::string, none, "", {}},
      {"switcherProfiles", T::dictionaryList, none, "hotkeys", {"profiles"}},
      {"hotkeys.includeAccessoryApps", T::boolean, V(false), "hotkeys", {"includeAccessoryApps"}},
      {"appearance.expandDelay", T::number, V(0.0), "appearance", {"expandDelay"}},
      {"appearance.iconSize", T::number, V(114.0), "appearance", {"iconSize"}},
      {"appearance.trayPreviewSize", T::string, V("standard"), "appearance", {"previewWidth", "previewHeight"}},
      {"appearance.autoSizeGrid", T::boolean, V(false), "appearance", {"autoSizeGrid"}},
      {"appearance.theme", T::string, V("dark"), "appearance", {"theme"}},
      {"appearance.panelPosition", T::string, V("center"), "appearance", {"panelPosition"}},
      {"display.moveToSwitcherDisplay", T::boolean, V(false), "display", {"moveToSwitcherDisplay"}},
      {"search.typeToSearch", T::boolean, V(false), "search", {}},
      {"search.rememberChoices", T::boolean, V(false), "search", {}},
      {"search.persistDocuments", T::boolean, V(false), "search", {}},
      {"search.documentChoices", T::recordList, none, "", {}},
      {"fastSearch.enabled", T::boolean, V(false), "fast-search", {}},
      {"fastSearch.modifier", T::string, V("fn"), "fast-search", {}},
      {"fastSearch.profile", T::string, none, "fast-search", {}},
      {"windowActions.keepOpenAfterClose", T::boolean, V(false), "window-actions", {}},
      {"windowActions.afterCloseSelection", T::string, V("next"), "window-actions", {}},
      {"windowActions.afterMinimizeSelection", T::string, V("dismiss"), "window-actions", {}},
      {"windowActions.afterQuitSelection", T::string, V("dismiss"), "window-actions", {}},
      {"windowActions.afterZoomSelection", T::string, V("dismiss"), "window-actions", {}},
      {"sidebarMode", T::string, V("disabled"), "sidebar", {}},
      {"sidebarWindowFilter", T::string, V("all"), "", {}},
      {"sidebarSortOrder", T::string, V("recent"), "", {}},
      {"sidebarWindowOrder", T::string, V("recent"), "", {}},
      {"sidebarEdge", T::string, V("left"), "", {}},
      {"sidebarWidth", T::string, V("standard"), "", {}},
      {"sidebarPreviews", T::boolean, V(false), "", {}},
      {"sidebarLargePreviews", T::boolean, V(false), "", {}},
      {"previews.enabled", T::boolean, V(true), "", {}},
      {"previews.keepLast", T::boolean, V(true), "", {}},
      {"gesture.scroll.modifier", T::string, none, "gestures", {}},
      {"gesture.scroll.profile", T::string, none, "gestures", {}},
      {"gesture.trackpad.mode", T::string, V("off"), "gestures", {}},
      {"gesture.trackpad.profile", T::string, none, "gestures", {}},
      {"plugin.favorites.pinned", T::stringList, V(Array{}), "favorites", {"pinned"}},
      {"plugin.favorites.excluded", T::stringList, V(Array{}), "favorites", {"excluded"}},
      {"plugin.favorites.excludedWindowTitles", T::stringList, V(Array{}), "favorites", {"excludedWindowTitles"}},
      {"browser.search.keepConnected", T::boolean, V(false), "", {}},
      {"savedWindowGroups", T::dictionary, none, "", {}},
  };
}

TEST(UserDefaultsKeys, IndexHoldsEveryKeyWithItsDefault) {
  const auto expected = expectedIndex();
  const auto& index = userDefaultsKeys();
  // The only check that notices a key added to the index but not to the copy, since the lookup
  // loop walks the copy. It isn't fatal, so a key missing from the index is still named below.
  EXPECT_EQ(index.size(), expected.size());
  std::set<std::string> seen;
  // insert() returns false in second for a key already in the set, so a duplicate fails under its
  // own name and not just as a wrong count.
  for (const auto& key : index) EXPECT_TRUE(seen.insert(key.key).second) << "twice: " << key.key;
  for (const auto& e : expected) {
    const UserDefaultsKey* key = findUserDefaultsKey(e.key);
    // Fatal because the pointer is dereferenced next; the first missing key ends the test and
    // leaves later rows unchecked.
    ASSERT_NE(key, nullptr) << e.key;
    EXPECT_EQ(key->type, e.type) << e.key;
    // Two optionals are equal when both are empty or both hold equal values, so an unexpected
    // default fails just as a wrong one does.
    EXPECT_EQ(key->builtIn, e.builtIn) << e.key;
    EXPECT_EQ(key->feature, e.feature) << e.key;
    EXPECT_EQ(key->pluginSettings, e.pluginSettings) << e.key;
    // A key with both a default and a list of values must have a text default, because the list is
    // searched for a string.
    if (key->builtIn && !key->values.empty()) {
      // A listed built-in value is one of the key's own values.
      auto text = key->builtIn->getIf<std::string>();
      ASSERT_NE(text, nullptr) << e.key;
      EXPECT_NE(std::find(key->values.begin(), key->values.end(), *text), key->values.end()) << e.key;
    }
  }
  EXPECT_EQ(findUserDefaultsKey("noSuchKey"), nullptr);
}

TEST(UserDefaultsKeys, PerPluginKeys) {
  // The name goes in unchanged, hyphen included, although the fixed keys of the same feature begin
  // with fastSearch.
  EXPECT_EQ(SettingsKey::featureEnabled("fast-search"), "plugin.fast-search.enabled");
  // The dot in tile.js isn't escaped, so splitting such a key at its dots doesn't give the
  // script's name back.
  EXPECT_EQ(SettingsKey::actionEnabled("tile.js"), "plugin.action.tile.js.enabled");
  EXPECT_EQ(SettingsKey::pluginShortcut("tile.js"), "plugin.shortcut.tile.js");
  // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
  EXPECT_STREQ(kSettingsDomain, "local.swivane.app");
}

}  // namespace
}  // namespace velkor
