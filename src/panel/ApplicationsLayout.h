#pragma once
// The default look: one strip of application cells, the search or hint line
// under it, and the window tray of the expanded application.
#include <cstdint>
#include <optional>

#include "panel/PanelLayoutInput.h"
#include "panel/PanelScene.h"

namespace velkor::ApplicationsLayout {

// The icon size setting: with the appearance feature on, the user default,
// else the feature configuration, else 114 (absent = not a number); clamped
// to 72 ... 160, non-finite values give 114.
double iconSize(bool appearanceEnabled, std::optional<double> userDefault, std::optional<double> configured);

// Count-badge width for n windows: 24 (up to 9), 28 (up to 99), 34.
double countBadgeWidth(int windows);

// The largest panel `render` draws with these settings on this screen: as
// wide as the screen allows, with the tray, the labels and the search line.
Size largestSize(const PanelLayoutInput& input);

// None when nothing can be drawn (no rows, or the selection outside them):
// the panel then keeps its previous state.
std::optional<PanelScene> render(const PanelLayoutInput& input);

}  // namespace velkor::ApplicationsLayout
