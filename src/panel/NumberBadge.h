#pragma once
// The small round number badge of the first ten navigable rows: positions 1 to
// 10 read 1 … 9, 0, like the digit keys.
#include <string>

#include "foundation/Geometry.h"

namespace velkor {

struct NumberBadgeSpec {
  Rect frame{{5, 5}, {19, 19}};
  double cornerRadius = 9.5;
  double backgroundAlpha = 0.75;  // black
  std::string text;
  Rect labelFrame{{0, 2}, {19, 15}};
  double fontSize = 10;  // semibold, white, centred
};

NumberBadgeSpec numberBadge(int number, const std::string& prefix);

}  // namespace velkor
