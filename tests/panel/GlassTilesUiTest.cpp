// The glass painted from tiles shows the same pixels as the whole shape
// painted at once, over a clear and over an opaque backdrop, whole or in part.
#include <QPainter>
#include <QPainterPathStroker>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "panel/SwitcherMask.h"
#include "panel/qt/GlassTiles.h"
#include "panel/qt/QtPanelGeometry.h"
#include "panel/qt/SceneView.h"
#include "support/QtTestApplication.h"

namespace velkor {
namespace {

struct GlassTilesCase {
  std::string name;
  QSize size;
  bool notch = false;
  QColor fill;
  QColor edge;
  // Passes over the outline the tiles may take: those the edge crosses side
  // by side are painted together, and a straight edge is painted once for
  // each stretch (a pass each made a session begun at rest milliseconds
  // slower).
  int maxPaintPasses = 0;
  // Times the outline may be asked whether it holds or meets a tile: only
  // about the corners and where the edge leaves a straight line (each of
  // some 300 tiles asking cost more than its pixels).
  int maxOutlineTests = 0;
  double radius = switcherBodyRadius;
  // The tray's span, for a notch.
  double trayLeft = 0.3, trayRight = 0.6;
};

QPainterPath glassTilesOutline(const GlassTilesCase& c) {
  QPainterPath outline;
  if (c.notch) {
    const Size size{double(c.size.width()), double(c.size.height())};
    return qtpanel::flippedPath(
        switcherMask(size, c.size.height() * 0.4, c.size.width() * c.trayLeft, c.size.width() * c.trayRight),
        c.size.height());
  }
  outline.addRoundedRect(QRectF(QPointF(0, 0), c.size), c.radius, c.radius);
  return outline;
}

// `backdrop` transparent or opaque; `area` what `paint` draws (the rest
// stays backdrop).
QImage glassPaintedOver(QSize size, QColor backdrop, QRect area, const std::function<void(QPainter&)>& paint) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(backdrop);
  QPainter p(&image);
  p.setClipRect(area);
  paint(p);
  return image;
}

// The first pixel that differs, for the message.
std::string glassTilesFirstDifference(const QImage& a, const QImage& b) {
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(a.pixel(x, y)) + " vs " +
               std::to_string(b.pixel(x, y));
  return "none";
}

TEST(GlassTilesUiTest, TilesPaintTheWholeShapesPixels) {
  test::qtApplication();
  const QColor dark = QColor::fromRgbF(0.11, 0.11, 0.13, 0.86), light = QColor::fromRgbF(0.96, 0.96, 0.97, 0.9);
  const QColor white(255, 255, 255, 36);
  const GlassTilesCase cases[] = {
      {"wide dark", {1880, 318}, false, dark, white, 6, 9},
      {"placeholder height", {1880, 145}, false, dark, white, 8, 13},
      {"light, odd size", {611, 203}, false, light, QColor(0, 0, 0, 30), 8, 19},
      {"opaque", {300, 130}, false, QColor(31, 31, 36), white, 8, 19},
      {"smaller than a tile", {50, 41}, false, dark, white, 2, 8},
      {"tray notch", {900, 400}, true, dark, white, 18, 47},
      {"radius 0", {640, 200}, false, dark, white, 6, 9, 0},
      {"radius 0, odd size", {333, 97}, false, light, QColor(0, 0, 0, 30), 8, 13, 0},
      {"radius larger than a tile", {700, 300}, false, dark, white, 12, 34, 50},
      {"radius past half the height", {500, 90}, false, dark, white, 6, 32, 70},
      {"a tile and a pixel", {33, 65}, false, dark, white, 3, 12},
      {"edge a pixel into the last tile", {641, 161}, false, dark, white, 8, 19},
      {"fraction of a pixel radius", {400, 120}, false, dark, white, 6, 9, 12.5},
      {"wide notch to the right edge", {1880, 318}, true, dark, white, 11, 25, 20, 0.45, 1.0},
      {"wide notch from the left edge", {1880, 318}, true, dark, white, 11, 23, 20, 0.0, 0.2},
      {"narrow notch", {1880, 318}, true, light, QColor(0, 0, 0, 30), 12, 33, 20, 0.5, 0.51},
  };
  for (const auto& c : cases) {
    const QPainterPath outline = glassTilesOutline(c);
    const QPainterPath edge = QPainterPathStroker(QPen(c.edge, 1)).createStroke(outline);
    const QImage whole = ShapeStamps::render(c.size, [&](QPainter& p) {
      p.fillPath(outline, c.fill);
      p.fillPath(edge, c.edge);
    });
    const GlassTiles tiles(c.size, outline, c.fill, edge, c.edge);
    const QRect all(QPoint(0, 0), c.size);
    // A part that cuts through tiles at both edges and the middle.
    const QRect part(c.size.width() / 3 - 7, 5, c.size.width() / 2, c.size.height() / 2);
    for (const QColor& backdrop : {QColor(Qt::transparent), QColor(90, 110, 130)})
      for (const QRect& area : {all, part}) {
        const QImage expected =
            glassPaintedOver(whole.size(), backdrop, area, [&](QPainter& p) { p.drawImage(QPoint(0, 0), whole); });
        const QImage got = glassPaintedOver(tiles.size(), backdrop, area, [&](QPainter& p) { tiles.paint(p, area); });
        EXPECT_TRUE(got == expected) << c.name << ", backdrop alpha " << backdrop.alpha() << ", area " << area.width()
                                     << "x" << area.height() << ": first difference "
                                     << glassTilesFirstDifference(got, expected);
      }
    EXPECT_LE(tiles.paintPasses(), c.maxPaintPasses) << c.name;
    EXPECT_LE(tiles.outlineTests(), c.maxOutlineTests) << c.name;
    // The plain glass's image and one strip for every pass: after a rest
    // each image painted on costs fresh pages and a paint engine of its own.
    EXPECT_LE(tiles.canvases(), 2) << c.name;
    // The straight edges repeat one tile each: far less than the whole image.
    if (c.size.width() >= 600) EXPECT_LT(tiles.keptBytes() * 4, whole.sizeInBytes()) << c.name;
  }
}

}  // namespace
}  // namespace velkor
