/*
 * Decides which layout draws the session and passes the input on to it. Both entry points go
 * through choose, so the largest size and the scene follow the same decision.
 */
#include "panel/PanelLayouts.h"

#include "panel/ApplicationsLayout.h"
#include "panel/CombinedSearchLayout.h"
#include "panel/WindowGridLayout.h"
#include "panel/WindowListLayout.h"

namespace velkor::PanelLayouts {

// Combined search is tested first, so it wins over the selected layout even with the layouts
// feature off. An unknown layout name ends at applications.
Choice choose(const PanelLayoutInput& input) {
  if (input.searching && input.combinedSearchVisible) return Choice::combinedSearch;
  if (input.features.layouts) {
    if (input.selectedLayout == "windows" || input.selectedLayout == "sidebar") return Choice::windowList;
    if (input.selectedLayout == "grid") return Choice::windowGrid;
  }
  return Choice::applications;
}

std::optional<PanelScene> render(const PanelLayoutInput& input) {
  // An empty list fails here too, as index 0 is not below 0.
  if (input.index < 0 || input.index >= static_cast<int>(input.items.size())) return std::nullopt;
  switch (choose(input)) {
    case Choice::combinedSearch: return CombinedSearchLayout::render(input);
    case Choice::windowList: return WindowListLayout::render(input);
    case Choice::windowGrid: return WindowGridLayout::render(input);
    case Choice::applications: break;
  }
  return ApplicationsLayout::render(input);
}

std::optional<Size> largestSize(const PanelLayoutInput& input) {
  if (choose(input) != Choice::applications) return std::nullopt;
  return ApplicationsLayout::largestSize(input);
}

}  // namespace velkor::PanelLayouts
