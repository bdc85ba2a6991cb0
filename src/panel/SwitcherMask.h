#pragma once
// The outline of the applications panel: a rounded body with a tray tab hanging
// below it between trayLeft and trayRight.
#include "foundation/Geometry.h"
#include "panel/PanelPath.h"

namespace velkor {

inline constexpr double switcherBodyRadius = 20;
inline constexpr double switcherTrayRadius = 16;

PanelPath switcherMask(Size size, double trayHeight, double trayLeft, double trayRight);

}  // namespace velkor
