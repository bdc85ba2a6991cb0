#pragma once
// Everything a layout reads of the session, as plain values, so the layouts
// can be computed (and tested) without a controller. The Qt panel fills it
// from the Switcher at every render.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/BrowserSearchResults.h"
#include "core/BrowserTrayTarget.h"
#include "foundation/Geometry.h"
#include "foundation/Uuid.h"
#include "model/WindowItem.h"
#include "search/BrowserBridgeSelection.h"

namespace velkor {

// Which image a tab tile can show, best source first.
enum class TabPreviewSource {
  none,             // neither source has an image: the browser's icon stands in
  tabCapture,       // backgroundTabPreview, captured live
  recentCapture,    // backgroundTabPreview, a recent snapshot
  windowThumbnail,  // browserWindowPreview: the thumbnail of the tab's window
};

// One browser tab row with the texts the panel shows.
struct TabInfo {
  BrowserBridgeResult result;
  std::string appName;
  std::string title;
  std::string url;
  TabPreviewSource preview = TabPreviewSource::none;
};

// A row of the combined search list: a window (index into items) or a tab.
using CombinedRow = std::variant<SwitcherSearchWindow, TabInfo>;

struct PanelFeatures {
  bool appearance = false;
  bool layouts = false;
  bool search = false;
  bool navigation = false;
  bool gestures = false;
  bool quicklook = false;
  bool windowActions = false;
  bool groups = false;
  bool shortcuts = false;
};

// A plugin action bound to a letter; `enabled` is actionEnabled(fileName).
struct PluginActionBinding {
  char letter = 'a';
  std::string fileName;
  bool enabled = true;
};

struct PanelLayoutInput {
  // The visible frame of the switcher's screen; none: no screen.
  std::optional<Rect> screen;

  // Session.
  std::vector<WindowItem> items;
  int index = 0;
  Uuid sessionID;
  bool sessionPersistent = false;
  bool windowsLoaded = true;
  bool partialFilteredVisible = false;
  int filterUnknownCount = 0;
  bool actionShortcutPending = false;
  std::optional<int32_t> expandedPID;
  std::optional<int32_t> renderedExpandedPID;
  std::vector<int> visibleIndices;
  std::vector<BrowserTrayTarget> trayNavigation;
  // selectionBadge(position) for position 0, 1, …: the badge text (prefix and
  // digit), none where there is no badge. Missing positions have none.
  std::vector<std::optional<std::string>> badges;

  // Search.
  bool searching = false;
  std::string searchText;
  std::vector<int> searchMatches;
  bool searchMatched = true;
  bool combinedSearchVisible = false;
  std::vector<CombinedRow> combinedRows;
  int combinedSelected = -1;
  std::optional<BrowserBridgeSelection> selectedBrowserTab;
  // browserTabs(for:) of the selected row's process.
  std::vector<TabInfo> selectedProcessTabs;

  // Previews.
  bool thumbnailsEnabled = true;     // windowThumbnailsEnabled()
  bool screenCaptureAllowed = true;  // screen-recording access
  // Per item index: none when displayWindowPreview gives no image; else
  // whether the image is a remembered last preview. Missing indices: none.
  std::vector<std::optional<bool>> windowPreviews;
  // Per item index: which capture the image is (see ImageRef::revision).
  std::vector<uint64_t> windowPreviewRevisions;

  // Settings.
  PanelFeatures features;
  bool typeToSearch = false;  // "search.typeToSearch"
  bool showAppLabels = false;
  double iconSize = 114;  // already resolved (see ApplicationsLayout::iconSize)
  Size trayPreviewSize{174, 94};
  bool autoSizeGrid = false;
  double animationDuration = 0.16;
  bool appsOnlyLayout = false;
  std::string selectedLayout = "apps";  // "apps", "windows", "sidebar", "grid"
  std::vector<PluginActionBinding> pluginActions;
};

}  // namespace velkor
