/*
 * Compares a window with the screens by the area they share. A saved frame is first tested by a
 * strip at its minimum y; only when no single screen shows enough of that strip does the largest
 * overlap choose the screen to centre on, with the fallback for a frame that overlaps none.
 */
#include "model/WindowGeometry.h"

#include <algorithm>
#include <cmath>

#include "spaces/RectValidity.h"

namespace velkor::WindowGeometry {
namespace {

// Intersection with the platform's semantics: rectangles are standardized first,
// and touching edges give a zero-extent (not null) rectangle.
std::optional<Rect> intersect(const Rect& a, const Rect& b) {
  if (isNullRect(a) || isNullRect(b)) return std::nullopt;
  Rect s = standardized(a), t = standardized(b);
  double x0 = std::max(s.minX(), t.minX()), y0 = std::max(s.minY(), t.minY());
  double x1 = std::min(s.maxX(), t.maxX()), y1 = std::min(s.maxY(), t.maxY());
  // NaN compares false here too, so a rectangle with NaN meets nothing.
  if (!(x1 >= x0) || !(y1 >= y0)) return std::nullopt;
  return Rect{{x0, y0}, {x1 - x0, y1 - y0}};
}

bool finitePositive(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

std::optional<size_t> largestOverlap(const Rect& window, const std::vector<Rect>& screens) {
  if (!isValidRect(window) || screens.empty()) return std::nullopt;
  std::optional<size_t> best;
  double bestScore = 0;
  for (size_t i = 0; i < screens.size(); ++i) {
    if (!isValidRect(screens[i])) continue;
    auto overlap = intersect(screens[i], window);
    // A screen that only touches the window shares a rectangle without area. It has to be dropped
    // here, because the first candidate is taken without comparing its score.
    if (!overlap || !(overlap->width() > 0) || !(overlap->height() > 0)) continue;
    double score = overlap->width() * overlap->height();
    if (!best || score > bestScore) {
      best = i;
      bestScore = score;
    }
  }
  return best;
}

std::optional<Rect> restorableFrame(const Rect& frame, const std::vector<Rect>& screens, const Rect& fallback) {
  // Both rectangles are checked before either is used, so a bad fallback gives none even when the
  // saved frame is reachable.
  if (!std::isfinite(frame.origin.x) || !std::isfinite(frame.origin.y)) return std::nullopt;
  if (!finitePositive(frame.size.width) || !finitePositive(frame.size.height)) return std::nullopt;
  if (!std::isfinite(fallback.origin.x) || !std::isfinite(fallback.origin.y)) return std::nullopt;
  if (!finitePositive(fallback.size.width) || !finitePositive(fallback.size.height)) return std::nullopt;

  // The title-bar strip a person grabs to move the window.
  Rect strip{{frame.minX(), frame.minY()}, {frame.width(), std::min(frame.height(), 24.0)}};
  // A frame 800 wide needs 48 of its strip on one screen, a frame 30 wide needs all 30. Parts on
  // two screens are not added up.
  double neededWidth = std::min(frame.width(), 48.0);
  for (const auto& screen : screens) {
    auto overlap = intersect(screen, strip);
    if (overlap && overlap->height() >= strip.height() && overlap->width() >= neededWidth) return frame;
  }

  auto index = largestOverlap(frame, screens);
  Rect target = index ? standardized(screens[*index]) : fallback;
  // Each side shrinks on its own and is not enlarged: a 3000 by 500 frame sent to a 1440 by 900
  // screen at 0, 0 becomes 1440 by 500 with its origin at 0, 200.
  double width = std::min(frame.width(), target.width());
  double height = std::min(frame.height(), target.height());
  double centreX = target.minX() + target.width() / 2;
  double centreY = target.minY() + target.height() / 2;
  return Rect{{centreX - width / 2, centreY - height / 2}, {width, height}};
}

}  // namespace velkor::WindowGeometry
