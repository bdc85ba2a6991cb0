#pragma once
// Clicks on combined-search rows and on browser tabs of the tray: each one is
// checked against the session as it is now; a stale click changes nothing.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/BrowserSearchResults.h"
#include "foundation/Uuid.h"
#include "model/WindowItem.h"
#include "panel/PanelScene.h"

namespace velkor::ResultClicks {

struct SessionView {
  bool active = false;
  bool sessionPersistent = false;
  bool searching = false;
  bool combinedSearchVisible = false;
  Uuid sessionID;
  int index = -1;
  const std::vector<WindowItem>* items = nullptr;
  std::optional<int32_t> expandedPID;
};

// targetIndex(_:allowAppFallback:): the bound row's current index, or none.
using TargetIndex = std::function<std::optional<int>(const WindowItem&, bool allowAppFallback)>;

// On success sets `combined.selected` to the clicked row and clears
// `invalidatedTab`, and answers true: the caller then commits explicitly.
bool clickCombinedSearch(const SessionView& session, const ButtonSpec& button, BrowserSearchResults& combined,
                         const TargetIndex& targetIndex);

// The tab to select before an explicit commit, or none when the click is stale.
// `tabsOfPID` is browserTabs(for:).
std::optional<BrowserBridgeSelection> clickBrowserTray(
    const SessionView& session, const ButtonSpec& button,
    const std::function<std::vector<BrowserBridgeResult>(int32_t)>& tabsOfPID);

}  // namespace velkor::ResultClicks
