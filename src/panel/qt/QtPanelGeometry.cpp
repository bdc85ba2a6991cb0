#include "panel/qt/QtPanelGeometry.h"

#include <cmath>

namespace velkor::qtpanel {

QColor resolve(const Paint& paint, bool light) {
  auto withAlpha = [&](double r, double g, double b) { return QColor::fromRgbF(r, g, b, paint.alpha); };
  switch (paint.role) {
    case ColorRole::clear: return QColor(0, 0, 0, 0);
    case ColorRole::foreground: return light ? withAlpha(0, 0, 0) : withAlpha(1, 1, 1);
    case ColorRole::cellHover: return light ? QColor::fromRgbF(0, 0, 0, 0.14) : QColor::fromRgbF(1, 1, 1, 0.32);
    case ColorRole::secondaryLabel:
      return light ? QColor::fromRgbF(0, 0, 0, 0.5 * paint.alpha) : QColor::fromRgbF(1, 1, 1, 0.55 * paint.alpha);
    case ColorRole::white: return withAlpha(1, 1, 1);
    case ColorRole::black: return withAlpha(0, 0, 0);
    case ColorRole::accent: return QColor::fromRgbF(0.04, 0.52, 1.0, paint.alpha);
  }
  return QColor(0, 0, 0, 0);
}

QFont font(double size, FontWeight weight) {
  QFont f;
  // One point is one pixel at scale 1, as on the desktop the sizes come from.
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  switch (weight) {
    case FontWeight::regular: f.setWeight(QFont::Normal); break;
    case FontWeight::medium: f.setWeight(QFont::Medium); break;
    case FontWeight::semibold: f.setWeight(QFont::DemiBold); break;
    case FontWeight::bold: f.setWeight(QFont::Bold); break;
  }
  return f;
}

namespace {

QPainterPath build(const PanelPath& path, double height, bool flip) {
  auto p = [&](Point q) { return QPointF(q.x, flip ? height - q.y : q.y); };
  QPainterPath out;
  for (const auto& e : path.elements) {
    switch (e.kind) {
      case PathElement::Kind::moveTo: out.moveTo(p(e.to)); break;
      case PathElement::Kind::lineTo: out.lineTo(p(e.to)); break;
      case PathElement::Kind::quadTo: out.quadTo(p(e.control), p(e.to)); break;
      case PathElement::Kind::close: out.closeSubpath(); break;
    }
  }
  return out;
}

}  // namespace

QPainterPath flippedPath(const PanelPath& path, double height) { return build(path, height, true); }
QPainterPath plainPath(const PanelPath& path) { return build(path, 0, false); }

}  // namespace velkor::qtpanel
