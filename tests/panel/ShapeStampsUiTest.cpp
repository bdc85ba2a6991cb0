// A rounded shape copied from the kept stamps shows the same pixels as the
// shape painted whole, and making it paints only the lines that differ.
#include <QPainter>
#include <gtest/gtest.h>

#include <string>

#include "panel/qt/SceneView.h"
#include "support/QtTestApplication.h"

namespace velkor {
namespace {

struct RoundedStampCase {
  std::string name;
  QSize size;
  double radius = 0;
  QColor color;
  // Bands painted over the whole shape: the lines between the corners are
  // copied, not painted (each band made a session begun at rest slower).
  int maxPaintPasses = 0;
};

TEST(ShapeStampsUiTest, RoundedStampsShowTheWholeShapesPixels) {
  test::qtApplication();
  const QColor selected(255, 255, 255, 40), standIn(127, 127, 127, 60);
  const RoundedStampCase cases[] = {
      {"selected tile", {132, 125}, 14, selected, 2},
      {"small tile", {40, 40}, 9, selected, 3},
      {"radius 0", {120, 90}, 0, selected, 2},
      {"radius past half the height", {200, 60}, 45, selected, 4},
      {"radius past half the width", {50, 120}, 40, standIn, 6},
      {"fraction of a pixel radius, odd size", {77, 201}, 9.5, standIn, 2},
      {"tall and thin", {12, 300}, 6, QColor(31, 31, 36), 2},
      {"opaque", {300, 131}, 20, QColor(31, 31, 36), 4},
  };
  for (const auto& c : cases) {
    ShapeStamps stamps;
    const QImage& got = stamps.rounded(c.size, c.radius, c.color);
    const QImage expected = ShapeStamps::render(c.size, [&](QPainter& p) {
      p.setPen(Qt::NoPen);
      p.setBrush(c.color);
      if (c.radius > 0)
        p.drawRoundedRect(QRectF(QPointF(0, 0), c.size), c.radius, c.radius);
      else
        p.drawRect(QRectF(QPointF(0, 0), c.size));
    });
    EXPECT_TRUE(got == expected) << c.name;
    EXPECT_LE(stamps.paintPasses(), c.maxPaintPasses) << c.name;
    // Kept: asked again, nothing is painted.
    const int passes = stamps.paintPasses();
    EXPECT_EQ(&stamps.rounded(c.size, c.radius, c.color), &got) << c.name;
    EXPECT_EQ(stamps.paintPasses(), passes) << c.name;
  }
}

}  // namespace
}  // namespace velkor
