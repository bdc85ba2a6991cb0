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
  bool isMain = false;  // holds the key window (else the primary display)
  friend bool operator==(const Screen&, const Screen&) = default;
};

// The one map between global coordinates (bottom-left corner of the primary
// display, y up) and the window server's (top-left corner of the whole
// desktop, y down). The primary display need not sit at the server's origin:
// its rectangle in server coordinates fixes the map.
class ScreenSpace {
 public:
  ScreenSpace() = default;
  explicit ScreenSpace(const Rect& primaryBounds) : left_(primaryBounds.minX()), top_(primaryBounds.maxY()) {}

  Rect toServer(const Rect& global) const { return Rect{{global.minX() + left_, top_ - global.maxY()}, global.size}; }
  Rect toGlobal(const Rect& server) const { return Rect{{server.minX() - left_, top_ - server.maxY()}, server.size}; }
  // A server pixel (x, y) covers [x, x + 1) × [y, y + 1). As a global point it
  // is the lower left corner of that cell, so exactly the half-open frames
  // that hold the pixel hold the point; pixelToServer is the inverse.
  Point pixelToGlobal(const Point& server) const { return Point{server.x - left_, top_ - server.y - 1}; }
  Point pixelToServer(const Point& global) const { return Point{global.x + left_, top_ - global.y - 1}; }

  friend bool operator==(const ScreenSpace&, const ScreenSpace&) = default;

 private:
  double left_ = 0, top_ = 0;
};

class Screens {
 public:
  virtual ~Screens() = default;
  // The first screen is the primary display (its frame's origin is 0, 0).
  virtual std::vector<Screen> screens() const = 0;
  // Pointer position, bottom-left y-up.
  virtual Point pointerLocation() const = 0;
  // The map of the displays as screens() reports them. A backend whose
  // primary is known only by its frame lies at the server's origin.
  virtual ScreenSpace space() const {
    const auto all = screens();
    if (all.empty()) return ScreenSpace();
    const Screen& primary = all.front();
    return ScreenSpace(primary.bounds.isEmpty() ? Rect{{0, 0}, primary.frame.size} : primary.bounds);
  }
};

// The identity by which settings name a display ("displayID"): the decimal
// display number, empty for a screen without one.
inline std::string screenDisplayID(const Screen& screen) {
  return screen.id == 0 ? std::string() : std::to_string(screen.id);
}

// The screen a stored display identity names: by its number, or, for a screen
// without one, by its display identifier (what the settings store for it).
inline std::optional<Screen> screenWithDisplayID(const std::vector<Screen>& screens, const std::string& id) {
  if (id.empty()) return std::nullopt;
  for (const auto& s : screens)
    if (screenDisplayID(s) == id || (s.id == 0 && !s.displayIdentifier.empty() && s.displayIdentifier == id)) return s;
  return std::nullopt;
}

// The screen under the pointer, else the main one, else the first: where a
// window goes when no setting names a display.
inline std::optional<Screen> screenAtPointerOrMain(const std::vector<Screen>& screens, Point pointer) {
  for (const auto& s : screens)
    if (s.frame.contains(pointer)) return s;
  for (const auto& s : screens)
    if (s.isMain) return s;
  if (screens.empty()) return std::nullopt;
  return screens.front();
}

}  // namespace velkor
