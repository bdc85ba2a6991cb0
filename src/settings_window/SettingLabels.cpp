/*
 * Turns a preference key into the words the user sees for it. A fixed table covers the settings
 * with a control of their own, while the switches of plugin features and actions are looked up in
 * the plugin source, since their keys are built from ids and file names. `nameOf` tries the table
 * first, then the plugins if it was given any, and falls back to the bare key, so a caller gets a
 * text for an unknown key too.
 */
#include "settings_window/SettingLabels.h"

#include <utility>

#include "settings/UserDefaultsKeys.h"
#include "settings_window/PluginPaneModel.h"
#include "settings_window/PluginPaneSource.h"
#include "settings_window/SettingsWindowTexts.h"

namespace velkor::SettingLabels {

namespace {

namespace K = SettingsKey;
namespace T = SettingsWindowTexts;

// Key first, label second. The table is searched from the top, so if a key stood here twice the
// first label would win. A setting left out is named by its raw key in messages, unless a plugin's
// switch stores it.
constexpr std::pair<const char*, const char*> kLabels[] = {
    // General and Profiles tabs
    {K::showAppLabels, T::showAppNames},
    {K::persistentSwitcher, T::keepOpen},
    {K::previewsEnabled, T::showThumbnails},
    {K::displayID, T::showSwitcherOn},
    {K::switcherLayout, T::switcherView},
    {K::previewsKeepLast, T::savedPreviews},
    {K::switcherProfiles, T::switcherProfiles},
    {K::typeToSearch, T::startSearching},
    {K::rememberChoices, T::rememberChoices},
    {K::persistDocuments, T::keepSearches},
    // Browser tab
    {K::browserKeepConnected, T::reconnectTabSearch},
    // Sidebar tab
    {K::sidebarMode, T::sidebarModeRow},
    {K::sidebarEdge, T::sidebarEdgeRow},
    {K::sidebarWindowFilter, T::sidebarFilterRow},
    {K::sidebarWindowOrder, T::sidebarWindowOrderRow},
    {K::sidebarSortOrder, T::sidebarAppOrderRow},
    {K::sidebarWidth, T::sidebarWidthRow},
    {K::sidebarPreviews, T::sidebarPreviewsRow},
    {K::sidebarLargePreviews, T::sidebarLargePreviewsRow},
    // The Plugins pane's rows
    {K::moveToSwitcherDisplay, T::moveSelectedWindowRow},
    {K::fastSearchEnabled, T::fastSearchRow},
    {K::fastSearchModifier, T::fastSearchModifierRow},
    {K::fastSearchProfile, T::fastSearchProfileRow},
    {K::includeAccessoryApps, T::accessoryAppsRow},
    {K::keepOpenAfterClose, T::keepOpenAfterCloseRow},
    {K::afterCloseSelection, T::afterCloseRow},
    {K::afterMinimizeSelection, T::afterMinimizeRow},
    {K::afterQuitSelection, T::afterQuitRow},
    {K::afterZoomSelection, T::afterZoomRow},
    {K::expandDelay, T::expandDelayRow},
    {K::iconSize, T::iconSizeRow},
    {K::trayPreviewSize, T::previewSizeRow},
    {K::panelPosition, T::panelPositionRow},
    {K::autoSizeGrid, T::autoSizeGridRow},
    {K::theme, T::themeRow},
    // The favorites and gestures sheets
    {K::favoritesPinned, T::pinnedApps},
    {K::favoritesExcluded, T::excludedApps},
    {K::favoritesExcludedWindowTitles, T::hideTitles},
    {K::scrollModifier, T::openSwitcherWith},
    {K::scrollProfile, T::switcherProfile},
    {K::trackpadMode, T::trackpadSwipe},
    {K::trackpadProfile, T::trackpadProfile},
};

// The title of the Plugins tab's switch that stores `key`, without what the
// title says of an action's letter being in use.
std::optional<std::string> switchTitle(std::string_view key, const PluginPaneSource& plugins) {
  // The key is built anew for each plugin and compared, as a stored key is not taken apart to find
  // its plugin. A feature without a name goes by its id.
  for (const auto& feature : plugins.features())
    if (key == K::featureEnabled(feature.id)) return feature.name.value_or(feature.id);
  for (const auto& action : plugins.actions()) {
    if (key != K::actionEnabled(action.fileName)) continue;
    PluginPaneModel::ActionTitleFacts off;
    off.enabled = false;
    return PluginPaneModel::actionTitle(action.fileName, action.letter, off);
  }
  return std::nullopt;
}

}  // namespace

// A linear search that compares the characters of the keys, not their pointers.
std::optional<std::string> labelOf(std::string_view key) {
  for (const auto& [known, label] : kLabels) {
    if (key != known) continue;
    std::string text = label;
    // One closing colon is dropped, as it belongs to the layout of the window and would look wrong
    // inside a sentence: "Width:" becomes "Width". The empty test comes first because `back` must
    // not be called on an empty string.
    if (!text.empty() && text.back() == ':') text.pop_back();
    return text;
  }
  return std::nullopt;
}

std::string nameOf(std::string_view key, const PluginPaneSource* plugins) {
  auto label = labelOf(key);
  // The plugins are asked only when the table has no label, so the table wins for a key both know.
  if (!label && plugins) label = switchTitle(key, *plugins);
  if (label) return "\u201C" + *label + "\u201D";
  return std::string(key);
}

}  // namespace velkor::SettingLabels
