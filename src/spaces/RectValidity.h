#pragma once
// The one frame test shared by every visibility, matching and move rule, plus
// the null and infinite rectangles the window server can hand out.
#include <cfloat>
#include <cmath>
#include <limits>

#include "foundation/Geometry.h"

namespace velkor {

// The "no rectangle" value: origin at infinity, zero size.
inline Rect nullRect() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  return Rect{{inf, inf}, {0, 0}};
}

// The rectangle that covers everything (finite numbers, so it needs its own test).
inline Rect infiniteRect() { return Rect{{-DBL_MAX / 2, -DBL_MAX / 2}, {DBL_MAX, DBL_MAX}}; }

inline bool isNullRect(const Rect& r) { return std::isinf(r.origin.x) || std::isinf(r.origin.y); }

inline bool isInfiniteRect(const Rect& r) { return r == infiniteRect(); }

// Same rectangle with non-negative width and height.
inline Rect standardized(const Rect& r) {
  Rect s = r;
  if (s.size.width < 0) {
    s.origin.x += s.size.width;
    s.size.width = -s.size.width;
  }
  if (s.size.height < 0) {
    s.origin.y += s.size.height;
    s.size.height = -s.size.height;
  }
  return s;
}

// Not null, not infinite, finite origin and size, and a real extent along both axes
// (a negative extent counts by its size).
inline bool isValidRect(const Rect& r) {
  if (isNullRect(r) || isInfiniteRect(r)) return false;
  if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y)) return false;
  if (!std::isfinite(r.size.width) || !std::isfinite(r.size.height)) return false;
  return std::fabs(r.size.width) > 0 && std::fabs(r.size.height) > 0;
}

}  // namespace velkor
