#pragma once
// The layout choice of a render: combined search, window list, grid, or the
// applications layout.
#include <optional>

#include "panel/PanelLayoutInput.h"
#include "panel/PanelScene.h"

namespace velkor::PanelLayouts {

enum class Choice { combinedSearch, windowList, windowGrid, applications };

Choice choose(const PanelLayoutInput& input);

// None when the selection lies outside the rows: nothing is drawn and the
// panel keeps what it shows.
std::optional<PanelScene> render(const PanelLayoutInput& input);

// The largest panel the chosen layout can draw with these settings on this
// screen; none where that is the whole screen (the lists and the grid).
std::optional<Size> largestSize(const PanelLayoutInput& input);

}  // namespace velkor::PanelLayouts
