#include "spaces/SpaceVisibility.h"

#include <algorithm>

#include "spaces/RectValidity.h"

namespace velkor::SpaceVisibility {

const char* reasonName(Reason reason) {
  switch (reason) {
    case Reason::missingGeometry: return "missingGeometry";
    case Reason::invalidGeometry: return "invalidGeometry";
    case Reason::invalidDisplay: return "invalidDisplay";
    case Reason::missingVisibility: return "missingVisibility";
    case Reason::contradictoryVisibility: return "contradictoryVisibility";
    case Reason::spaceIdentityUnavailable: return "spaceIdentityUnavailable";
    case Reason::spaceMoveUnavailable: return "spaceMoveUnavailable";
    case Reason::windowEnumerationFailed: return "windowEnumerationFailed";
  }
  return "unknown";
}

namespace {

bool isTrue(const std::optional<bool>& flag) { return flag.has_value() && *flag; }

// Overlap with a real extent on both axes; windows that only touch the display's
// edge do not count.
bool overlaps(const Rect& a, const Rect& b) {
  Rect s = standardized(a), t = standardized(b);
  double x0 = std::max(s.minX(), t.minX()), x1 = std::min(s.maxX(), t.maxX());
  double y0 = std::max(s.minY(), t.minY()), y1 = std::min(s.maxY(), t.maxY());
  return x1 - x0 > 0 && y1 - y0 > 0;
}

Decision evaluateDisplay(const Observation& o, const Rect& display) {
  if (!isValidRect(display)) return Decision::undecided(Reason::invalidDisplay);
  if (!o.frame) return Decision::undecided(Reason::missingGeometry);
  if (!isValidRect(*o.frame)) return Decision::undecided(Reason::invalidGeometry);
  return overlaps(*o.frame, display) ? Decision::include() : Decision::exclude();
}

Decision evaluateOnScreen(const Observation& o) {
  // Absent minimized and hidden flags count as false here.
  if (isTrue(o.onScreen) && (isTrue(o.minimized) || isTrue(o.hidden)))
    return Decision::undecided(Reason::contradictoryVisibility);
  if (isTrue(o.minimized)) return Decision::exclude();
  if (isTrue(o.hidden)) return Decision::exclude();
  if (!o.onScreen) return Decision::undecided(Reason::missingVisibility);
  return *o.onScreen ? Decision::include() : Decision::exclude();
}

Decision evaluateVisible(const Observation& o) {
  if (isTrue(o.minimized)) return Decision::exclude();
  if (isTrue(o.hidden)) return Decision::exclude();
  if (!o.minimized || !o.hidden) return Decision::undecided(Reason::missingVisibility);
  return Decision::include();
}

}  // namespace

Decision evaluate(const Observation& o, const Filter& filter) {
  if (filter.kind == Filter::Kind::all) return Decision::include();
  if (o.enumerationFailed) return Decision::undecided(Reason::windowEnumerationFailed);
  if (!o.isWindow) return Decision::exclude();
  switch (filter.kind) {
    case Filter::Kind::all: return Decision::include();
    case Filter::Kind::display: return evaluateDisplay(o, filter.displayFrame);
    case Filter::Kind::onScreen: return evaluateOnScreen(o);
    case Filter::Kind::minimized:
      if (!o.minimized) return Decision::undecided(Reason::missingVisibility);
      return *o.minimized ? Decision::include() : Decision::exclude();
    case Filter::Kind::visible: return evaluateVisible(o);
    case Filter::Kind::currentSpace:
      if (!o.onCurrentSpace) return Decision::unavailable(Reason::spaceIdentityUnavailable);
      return *o.onCurrentSpace ? Decision::include() : Decision::exclude();
  }
  return Decision::exclude();
}

DisplayMove planDisplayMove(const std::optional<Rect>& frame, const Rect& display) {
  if (!isValidRect(display)) return DisplayMove::refused(Reason::invalidDisplay);
  if (!frame) return DisplayMove::refused(Reason::missingGeometry);
  if (!isValidRect(*frame)) return DisplayMove::refused(Reason::invalidGeometry);
  Rect d = standardized(display), f = standardized(*frame);
  // Centred; along an axis where the window is larger, its edge sits at the display's edge.
  double x = d.minX() + std::max(0.0, (d.width() - f.width()) * 0.5);
  double y = d.minY() + std::max(0.0, (d.height() - f.height()) * 0.5);
  return DisplayMove::to(Point{x, y});
}

}  // namespace velkor::SpaceVisibility
