#pragma once
// Which screen a window mostly lies on, and how to bring a saved frame back
// onto the screens there are now. Window and screens share one coordinate space.
#include <cstddef>
#include <optional>
#include <vector>

#include "foundation/Geometry.h"

namespace velkor::WindowGeometry {

// Index of the first screen with the largest positive-area overlap; none when
// the window is invalid or overlaps no valid screen.
std::optional<size_t> largestOverlap(const Rect& window, const std::vector<Rect>& screens);

// The saved frame unchanged when its grab strip is reachable on a screen;
// otherwise a frame centred on the best screen (or the fallback), shrunk to fit.
// None when the saved frame or the fallback is unusable.
std::optional<Rect> restorableFrame(const Rect& frame, const std::vector<Rect>& screens, const Rect& fallback);

}  // namespace velkor::WindowGeometry
