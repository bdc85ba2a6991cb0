#pragma once
// Column count and tile size of the window grid when it sizes itself to the
// screen: the widest tiles (130 to 300 points) with which every window fits,
// at the 190 x 148 tile proportions.
#include "foundation/Geometry.h"

namespace velkor::GridSizing {

struct Layout {
  int columns = 1;
  Size tileSize;
  friend bool operator==(const Layout&, const Layout&) = default;
};

inline constexpr double tileAspect = 0.7789473684210526;  // 148 / 190

// `count` shown entries (0 counts as 1); `screen` the visible frame's size.
Layout fit(int count, Size screen);

}  // namespace velkor::GridSizing
