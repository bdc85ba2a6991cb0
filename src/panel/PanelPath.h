#pragma once
// A closed outline made of straight lines and quadratic curves, in panel
// coordinates (origin at the bottom left, y up). The Qt layer turns it into a
// window mask and a clip path.
#include <vector>

#include "foundation/Geometry.h"

namespace velkor {

struct PathElement {
  enum class Kind { moveTo, lineTo, quadTo, close };
  Kind kind = Kind::moveTo;
  Point to;       // end point (unused by close)
  Point control;  // quadTo only
  friend bool operator==(const PathElement&, const PathElement&) = default;
};

struct PanelPath {
  Rect frame;  // the shape layer's frame
  std::vector<PathElement> elements;
  friend bool operator==(const PanelPath&, const PanelPath&) = default;

  void moveTo(Point p) { elements.push_back({PathElement::Kind::moveTo, p, {}}); }
  void lineTo(Point p) { elements.push_back({PathElement::Kind::lineTo, p, {}}); }
  void quadTo(Point p, Point control) { elements.push_back({PathElement::Kind::quadTo, p, control}); }
  void close() { elements.push_back({PathElement::Kind::close, {}, {}}); }
};

}  // namespace velkor
