#include "settings_window/WindowPlacement.h"

#include <algorithm>

namespace velkor {

WindowPlacement WindowPlacement::place(const Rect& frame, const std::optional<Rect>& visible, bool initially) {
  if (!visible) return {initially ? Kind::platformCentre : Kind::leave, {}};
  const Point centre{frame.minX() + frame.width() * 0.5, frame.minY() + frame.height() * 0.5};
  if (!initially && visible->contains(centre)) return {Kind::leave, {}};
  // A window larger than the frame keeps to its lower left corner.
  const double x = visible->minX() + std::max(0.0, (visible->width() - frame.width()) * 0.5);
  const double y = visible->minY() + std::max(0.0, (visible->height() - frame.height()) * 0.5);
  return {Kind::moveTo, {x, y}};
}

}  // namespace velkor
