#pragma once
// One row per window: icon, title, application and state. Two forms: the
// centred "windows" list (560 wide) and the left-aligned "sidebar" (360).
#include "panel/PanelLayoutInput.h"
#include "panel/PanelScene.h"

namespace velkor::WindowListLayout {

inline constexpr double rowPitch = 54;

// Scroll offset that centres the selected row's slot (position from 1).
double scrollOffset(int position, double documentHeight, double visibleHeight);

PanelScene render(const PanelLayoutInput& input);

}  // namespace velkor::WindowListLayout
