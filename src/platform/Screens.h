#pragma once
// The displays. Frames are in global coordinates with the origin at the bottom
// left of the primary display and y growing upward, the convention the panel
// code uses; `bounds` is the same display in the window server's top-left,
// y-down coordinates (where window frames live).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Geometry.h"

namespace velkor {

struct Screen {
  uint32_t id = 0;                // the display number ("NSScreenNumber")
  std::string displayIdentifier;  // the display's UUID text, as the Spaces layout names it
  std::string name;               // localized name
  Rect frame;                     // bottom-left, y-up
  Rect visibleFrame;              // frame minus menu bar and dock
  Rect bounds;                    // top-left, y-down
  double backingScale = 1.0;
  bool isMain = false;            // holds the key window (else the primary display)
  friend bool operator==(const Screen&, const Screen&) = default;
};

class Screens {
 public:
  virtual ~Screens() = default;
  // The first screen is the primary display (its frame's origin is 0, 0).
  virtual std::vector<Screen> screens() const = 0;
  // Pointer position, bottom-left y-up.
  virtual Point pointerLocation() const = 0;
};

// Converts a top-left, y-down rectangle into bottom-left, y-up coordinates
// given the height of the primary display, and back (the map is its own inverse).
inline Rect flipRect(const Rect& r, double primaryHeight) {
  return Rect{{r.origin.x, primaryHeight - (r.origin.y + r.size.height)}, r.size};
}
inline Point flipPoint(const Point& p, double primaryHeight) { return Point{p.x, primaryHeight - p.y}; }

}  // namespace velkor
