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

Point WindowPlacement::topLeftOn(const Screen& screen, Size size) {
  auto empty = [](const Rect& r) { return r.width() <= 0 || r.height() <= 0; };
  // The visible frame, moved into the bounds' top-left coordinates.
  Rect visible = screen.bounds;
  if (!empty(screen.frame) && !empty(screen.visibleFrame))
    visible = Rect{{screen.bounds.minX() + screen.visibleFrame.minX() - screen.frame.minX(),
                    screen.bounds.minY() + screen.frame.maxY() - screen.visibleFrame.maxY()},
                   screen.visibleFrame.size};
  const Rect frame{{0, 0}, size};
  const WindowPlacement placed = place(frame, Rect{{0, 0}, visible.size}, true);
  // From the frame's lower left (y up) to its top left (y down).
  return {visible.minX() + placed.origin.x, visible.minY() + visible.height() - placed.origin.y - size.height};
}

Size WindowPlacement::fitted(Size wanted, const Screen& screen) {
  const bool known = screen.visibleFrame.width() > 0 && screen.visibleFrame.height() > 0;
  const Rect& visible = known ? screen.visibleFrame : screen.bounds;
  // The window manager's frame is not known before the window is mapped:
  // leave room for its borders and title bar.
  const Size frameRoom{8, 40};
  return {std::max(1.0, std::min(wanted.width, visible.width() - frameRoom.width)),
          std::max(1.0, std::min(wanted.height, visible.height() - frameRoom.height))};
}

}  // namespace velkor
