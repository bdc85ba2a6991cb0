#pragma once
// The windows as thumbnail tiles in rows and columns.
#include "panel/GridSizing.h"
#include "panel/PanelLayoutInput.h"
#include "panel/PanelScene.h"

namespace velkor::WindowGridLayout {

// Columns and tile slot size for n entries on a visible frame of `screen`.
GridSizing::Layout grid(int entries, Size screen, bool autoSize);

PanelScene render(const PanelLayoutInput& input);

}  // namespace velkor::WindowGridLayout
