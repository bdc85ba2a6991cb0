#include "panel/SwitcherLayoutInput.h"

#include <algorithm>
#include <variant>

#include "panel/ApplicationsLayout.h"
#include "platform/PreferenceReaders.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

namespace {

TabInfo tabInfo(const BrowserBridgeResult& result, const LayoutInputSources& sources) {
  TabInfo info;
  info.result = result;
  info.appName = result.appName;
  info.title = result.tab.title;
  info.url = result.tab.url;
  if (sources.tabPreview) info.preview = sources.tabPreview(result);
  return info;
}

}  // namespace

PanelLayoutInput switcherLayoutInput(const Switcher& switcher, const PanelAppearance& appearance,
                                     const PluginSettingsSource& plugins, std::optional<Rect> screen,
                                     std::optional<int32_t> previousExpansion, bool reduceMotion,
                                     const LayoutInputSources& sources) {
  const auto& settings = switcher.settings();
  PanelLayoutInput in;
  in.screen = screen;

  in.items = switcher.session().items;
  in.index = switcher.session().index;
  in.sessionID = switcher.session().sessionID;
  in.sessionPersistent = switcher.session().sessionPersistent;
  in.windowsLoaded = switcher.session().windowsLoaded;
  in.partialFilteredVisible = switcher.partial().partialFilteredVisible;
  in.filterUnknownCount = switcher.session().filterUnknownCount;
  in.actionShortcutPending = switcher.session().actionShortcutPending;
  in.expandedPID = switcher.expansion().expandedPID;
  in.renderedExpandedPID = previousExpansion;
  in.visibleIndices = switcher.visibleIndices();
  in.trayNavigation = switcher.trayNavigation();
  const auto& search = switcher.search();
  in.searching = search.searching;
  in.searchText = search.searchText;
  in.searchMatches = search.searchMatches;
  in.searchMatched = search.searchMatched;
  in.combinedSearchVisible = search.combinedSearchVisible;
  for (const auto& row : search.combinedSearch.rows) {
    if (auto w = std::get_if<SwitcherSearchWindow>(&row))
      in.combinedRows.push_back(*w);
    else if (auto t = std::get_if<BrowserBridgeResult>(&row))
      in.combinedRows.push_back(tabInfo(*t, sources));
  }
  in.combinedSelected = search.combinedSearch.selected;
  // One badge per stop: the navigation stops, or the rows of the combined
  // search list while it is shown (the layout keeps the first ten).
  size_t stops = std::max<size_t>(in.trayNavigation.size(), in.visibleIndices.size());
  if (in.combinedSearchVisible) stops = std::max(stops, in.combinedRows.size());
  for (size_t i = 0; i < std::min<size_t>(stops, 10); ++i)
    in.badges.push_back(switcher.selectionBadge(static_cast<int>(i)));
  in.selectedBrowserTab = search.selectedBrowserTab;
  if (sources.browserTabs && in.index >= 0 && in.index < static_cast<int>(in.items.size()))
    for (const auto& tab : sources.browserTabs(in.items[in.index].pid()))
      in.selectedProcessTabs.push_back(tabInfo(tab, sources));

  in.windowPreviews.resize(in.items.size());
  in.windowPreviewRevisions.assign(in.items.size(), 0);
  // Only the user's setting turns thumbnails off; a missing capture source
  // just has no images.
  in.thumbnailsEnabled = readNumberAsBool(settings.preferences().get("previews.enabled")).value_or(true);
  in.screenCaptureAllowed = sources.screenCaptureAllowed ? sources.screenCaptureAllowed() : true;
  if (sources.windowPreview && in.thumbnailsEnabled && in.screenCaptureAllowed)
    for (size_t i = 0; i < in.items.size(); ++i) {
      in.windowPreviews[i] = sources.windowPreview(in.items[i]);
      if (in.windowPreviews[i] && sources.windowPreviewRevision)
        in.windowPreviewRevisions[i] = sources.windowPreviewRevision(in.items[i]);
    }

  auto& f = in.features;
  f.appearance = settings.featureEnabled(FeatureId::appearance);
  f.layouts = settings.featureEnabled(FeatureId::layouts);
  f.search = settings.featureEnabled(FeatureId::search);
  f.navigation = settings.featureEnabled(FeatureId::navigation);
  f.gestures = settings.featureEnabled(FeatureId::gestures);
  f.quicklook = settings.featureEnabled(FeatureId::quickLook);
  f.windowActions = settings.featureEnabled(FeatureId::windowActions);
  f.groups = settings.featureEnabled(FeatureId::groups);
  f.shortcuts = settings.featureEnabled(FeatureId::shortcuts);

  in.typeToSearch = readBool(settings.preferences().get(SettingsKey::typeToSearch)).value_or(false);
  in.showAppLabels = settings.showAppLabels();
  std::optional<double> configuredIcon;
  if (auto config = plugins.feature(FeatureId::appearance)) {
    auto it = config->find("iconSize");
    if (it != config->end()) configuredIcon = readDouble(it->second);
  }
  in.iconSize = ApplicationsLayout::iconSize(
      f.appearance, readDouble(settings.preferences().get("appearance.iconSize")), configuredIcon);
  in.trayPreviewSize = appearance.trayPreviewSize();
  in.autoSizeGrid = appearance.autoSizeGrid();
  in.animationDuration = appearance.animationDuration(reduceMotion);
  in.appsOnlyLayout = settings.appsOnlyLayout();
  in.selectedLayout = settings.selectedLayout();
  if (sources.pluginActions) in.pluginActions = sources.pluginActions();
  return in;
}

}  // namespace velkor
