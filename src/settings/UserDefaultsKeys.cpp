/*
 * Holds the table of known settings and the lookups over it. The table is built on first use and
 * then shared unchanged, so a lookup can hand out pointers into it. SwitcherSettings reads a row's
 * type, gate, plugin fallback and default from here, and UnknownSettingValues compares stored
 * strings with a row's accepted values. The type check at the end tells whether a stored value has
 * a usable type for its key, without judging its content.
 */
#include "settings/UserDefaultsKeys.h"

#include <algorithm>

#include "settings/FeatureIds.h"

namespace velkor {

namespace {

using T = SettingType;
using V = PreferenceValue;
using List = std::vector<std::string>;

// Rows are filled by position: key, type, built-in value, feature, plugin settings, accepted
// values. Swapping the last two would still compile, as both are string lists. An empty feature
// leaves a key ungated. Exactly one plugin setting makes SwitcherSettings::value fall back to the
// plugin; with two, as for the tray preview size, it returns the built-in "standard" and the owner
// must read the plugin's pair itself.
std::vector<UserDefaultsKey> makeIndex() {
  namespace K = SettingsKey;
  namespace F = FeatureId;
  // Marks rows without a built-in value, so that a reader gets an absent result and can tell "not
  // set" from a default.
  const std::optional<PreferenceValue> none;
  return {
      // General and switcher
      {K::switcherLayout, T::string, V("apps"), "", {}, {"apps", "windows", "grid", "sidebar"}},
      {K::showAppLabels, T::boolean, V(false), "", {}, {}},
      {K::persistentSwitcher, T::boolean, V(false), "", {}, {}},
      {K::displayID, T::string, none, "", {}, {}},
      {K::switcherProfiles, T::dictionaryList, none, F::hotkeys, {"profiles"}, {}},
      {K::includeAccessoryApps, T::boolean, V(false), F::hotkeys, {"includeAccessoryApps"}, {}},
      {K::expandDelay, T::number, V(0.0), F::appearance, {"expandDelay"}, {}},
      {K::iconSize, T::number, V(114.0), F::appearance, {"iconSize"}, {}},
      // Absent, the plugin's width and height apply, else the standard 174 x 94.
      {K::trayPreviewSize,
       T::string,
       V("standard"),
       F::appearance,
       {"previewWidth", "previewHeight"},
       {"compact", "standard", "large", "extraLarge"}},
      {K::autoSizeGrid, T::boolean, V(false), F::appearance, {"autoSizeGrid"}, {}},
      {K::theme, T::string, V("dark"), F::appearance, {"theme"}, {"system", "light", "dark"}},
      {K::panelPosition, T::string, V("center"), F::appearance, {"panelPosition"}, {"top", "center", "bottom"}},
      {K::moveToSwitcherDisplay, T::boolean, V(false), F::display, {"moveToSwitcherDisplay"}, {}},
      // Search
      {K::typeToSearch, T::boolean, V(false), F::search, {}, {}},
      {K::rememberChoices, T::boolean, V(false), F::search, {}, {}},
      {K::persistDocuments, T::boolean, V(false), F::search, {}, {}},
      {K::documentChoices, T::recordList, none, "", {}, {}},
      {K::fastSearchEnabled, T::boolean, V(false), F::fastSearch, {}, {}},
      {K::fastSearchModifier,
       T::string,
       V("fn"),
       F::fastSearch,
       {},
       {"fn", "option", "leftOption", "rightOption", "control", "leftControl", "rightControl", "command", "leftCommand",
        "rightCommand"}},
      // Absent: the first configured profile.
      {K::fastSearchProfile, T::string, none, F::fastSearch, {}, {}},
      // Window actions
      {K::keepOpenAfterClose, T::boolean, V(false), F::windowActions, {}, {}},
      {K::afterCloseSelection, T::string, V("next"), F::windowActions, {}, {"next", "previous", "first", "last"}},
      {K::afterMinimizeSelection,
       T::string,
       V("dismiss"),
       F::windowActions,
       {},
       {"dismiss", "retain", "next", "previous", "first", "last"}},
      {K::afterQuitSelection,
       T::string,
       V("dismiss"),
       F::windowActions,
       {},
       {"dismiss", "next", "previous", "first", "last"}},
      {K::afterZoomSelection,
       T::string,
       V("dismiss"),
       F::windowActions,
       {},
       {"dismiss", "retain", "next", "previous", "first", "last"}},
      // Sidebar
      {K::sidebarMode, T::string, V("disabled"), F::sidebar, {}, {"disabled", "always", "edgeHover"}},
      {K::sidebarWindowFilter,
       T::string,
       V("all"),
       "",
       {},
       {"all", "visible", "minimized", "hidden", "currentSpace", "currentDisplay", "currentApp"}},
      {K::sidebarSortOrder, T::string, V("recent"), "", {}, {"recent", "alphabetical", "dock"}},
      {K::sidebarWindowOrder, T::string, V("recent"), "", {}, {"title", "recent"}},
      {K::sidebarEdge, T::string, V("left"), "", {}, {"left", "right"}},
      {K::sidebarWidth, T::string, V("standard"), "", {}, {"compact", "standard", "wide"}},
      {K::sidebarPreviews, T::boolean, V(false), "", {}, {}},
      {K::sidebarLargePreviews, T::boolean, V(false), "", {}, {}},
      // Previews, gestures, favorites, browser and window groups
      {K::previewsEnabled, T::boolean, V(true), "", {}, {}},
      {K::previewsKeepLast, T::boolean, V(true), "", {}, {}},
      // Absent: no scroll gesture, as with "off"; only "command", "option" and "control" open one.
      {K::scrollModifier, T::string, none, F::gestures, {}, {"off", "option", "control", "command"}},
      {K::scrollProfile, T::string, none, F::gestures, {}, {}},
      {K::trackpadMode, T::string, V("off"), F::gestures, {}, {"off", "3h", "4h", "3v", "4v"}},
      {K::trackpadProfile, T::string, none, F::gestures, {}, {}},
      {K::favoritesPinned, T::stringList, V(V::Array{}), F::favorites, {"pinned"}, {}},
      {K::favoritesExcluded, T::stringList, V(V::Array{}), F::favorites, {"excluded"}, {}},
      {K::favoritesExcludedWindowTitles, T::stringList, V(V::Array{}), F::favorites, {"excludedWindowTitles"}, {}},
      {K::browserKeepConnected, T::boolean, V(false), "", {}, {}},
      {K::savedWindowGroups, T::dictionary, none, "", {}, {}},
  };
}

}  // namespace

// The local static is built once, on the first call, even when threads race for it. It does not
// depend on the start-up order of other source files, and since it is const its elements stay
// where they are.
const std::vector<UserDefaultsKey>& userDefaultsKeys() {
  static const std::vector<UserDefaultsKey> index = makeIndex();
  return index;
}

bool storedValueReadable(const std::string& key, const PreferenceValue& value) {
  const UserDefaultsKey* known = findUserDefaultsKey(key);
  // A key missing from the table cannot be judged, so it passes. This also covers the per-plugin
  // keys built at run time, such as "plugin.shortcut." with a file name.
  if (!known) return true;
  using Kind = PreferenceValue::Kind;
  const Kind kind = value.kind();
  // One element of another kind rejects the whole list: ["a", 3] is not a string list. An empty
  // list is accepted for either element kind.
  auto listOf = [&](Kind element) {
    const auto* list = value.getIf<PreferenceValue::Array>();
    return list &&
           std::all_of(list->begin(), list->end(), [&](const PreferenceValue& v) { return v.kind() == element; });
  };
  // Only types are compared. An unknown string for a closed-choice key is readable here and is
  // reported by UnknownSettingValues instead.
  switch (known->type) {
    // Text is not converted: the string "true" is not readable for a Boolean key.
    case T::boolean: return kind == Kind::boolean || kind == Kind::integer || kind == Kind::real;
    // The leniency does not go the other way: a Boolean stored for "appearance.iconSize" is
    // refused.
    case T::number: return kind == Kind::integer || kind == Kind::real;
    case T::string: return kind == Kind::string;
    case T::stringList: return listOf(Kind::string);
    case T::dictionaryList: return listOf(Kind::dictionary);
    case T::recordList: return kind == Kind::array;
    case T::dictionary: return kind == Kind::dictionary;
  }
  // Each enumerator returns above, so this is reached only by a value outside the enumeration.
  return true;
}

// Scans the table in order and needs the full stored name, prefix included: "theme" finds nothing,
// "appearance.theme" does. The pointer refers to the shared table, so callers must not delete it
// and may keep it while the program runs. Null means the key is unknown and has to be checked
// before use.
const UserDefaultsKey* findUserDefaultsKey(std::string_view key) {
  const auto& index = userDefaultsKeys();
  auto it = std::find_if(index.begin(), index.end(), [&](const UserDefaultsKey& k) { return k.key == key; });
  return it == index.end() ? nullptr : &*it;
}

}  // namespace velkor
