#pragma once
// The hover rule of a row or tile: the hover background and the hover-only
// controls show only while hover is enabled and the pointer is inside.
#include "panel/PanelAppearance.h"

namespace velkor {

struct HoverCellState {
  ThemeColor normalColor = ThemeColor::clear();
  ThemeColor hoverColor = ThemeColor::white(0.32);
  bool hoverEnabled = false;
  bool hovering = false;

  bool showsHover() const { return hoverEnabled && hovering; }
  ThemeColor background() const { return showsHover() ? hoverColor : normalColor; }
  // Tracking-area options: entered-and-exited, active-always, in-visible-rect,
  // plus assume-inside when the pointer is already inside.
  static unsigned trackingOptions(bool pointerInside) { return pointerInside ? 0x381u : 0x281u; }
};

}  // namespace velkor
