#pragma once
// Conversions between the panel code's bottom-left, y-up points and Qt's
// top-left pixels. Done here and nowhere else.
#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRect>
#include <QRectF>

#include "foundation/Geometry.h"
#include "panel/PanelAppearance.h"
#include "panel/PanelPath.h"
#include "panel/PanelScene.h"
#include "platform/Screens.h"

namespace velkor::qtpanel {

// A child frame (bottom-left in its parent of height `parentHeight`) as a Qt
// rectangle in the parent.
inline QRectF childRect(const Rect& frame, double parentHeight) {
  return QRectF(frame.minX(), parentHeight - frame.maxY(), frame.width(), frame.height());
}

// A global rectangle (bottom-left of the primary display) as a Qt global
// rectangle (the window server's top-left coordinates).
inline QRect globalRect(const Rect& frame, const ScreenSpace& space) {
  const Rect server = space.toServer(frame);
  return QRectF(server.minX(), server.minY(), server.width(), server.height()).toAlignedRect();
}

inline QColor color(const ThemeColor& c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

// A scene's colour role on the given theme.
QColor resolve(const Paint& paint, bool light);

QFont font(double size, FontWeight weight);

// The outline in Qt coordinates of a panel `height` high.
QPainterPath flippedPath(const PanelPath& path, double height);
// The outline in the panel's own bottom-left coordinates, for hit tests.
QPainterPath plainPath(const PanelPath& path);

}  // namespace velkor::qtpanel
