#pragma once
// The flat list of window and browser-tab results shown while a search has
// found tabs. Order and selection come from the search; nothing is ranked here.
#include "panel/PanelLayoutInput.h"
#include "panel/PanelScene.h"

namespace velkor::CombinedSearchLayout {

inline constexpr double rowPitch = 48;

Size panelSize(const Rect& screen, int rows);
double scrollOffset(int selected, double documentHeight, double visibleHeight);

PanelScene render(const PanelLayoutInput& input);

}  // namespace velkor::CombinedSearchLayout
