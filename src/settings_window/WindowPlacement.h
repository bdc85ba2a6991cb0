#pragma once
// Where the settings window and the host of an alert go: centred in the
// visible frame of the switcher's screen, a window already open stays where the
// user put it while its centre is inside that frame. Bottom-left, y-up
// coordinates.
#include <optional>

#include "foundation/Geometry.h"
#include "platform/Screens.h"

namespace velkor {

struct WindowPlacement {
  enum class Kind { leave, platformCentre, moveTo };
  Kind kind = Kind::leave;
  Point origin;  // for moveTo: the window's new bottom-left corner

  // `visible` is the switcher screen's visible frame, none without a screen.
  static WindowPlacement place(const Rect& frame, const std::optional<Rect>& visible, bool initially);
  // The same place for a new window of `size` on `screen`, as the top-left
  // corner in the screen's top-left, y-down coordinates (Qt's). A screen known
  // only by its bounds counts whole.
  static Point topLeftOn(const Screen& screen, Size size);
  // The largest size up to `wanted` that a managed window takes on `screen`
  // with the window manager's frame around it: the visible frame, or the
  // bounds when no visible frame is known.
  static Size fitted(Size wanted, const Screen& screen);
};

}  // namespace velkor
