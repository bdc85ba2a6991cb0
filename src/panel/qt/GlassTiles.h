#pragma once
// The panel's glass for one outline and size, kept as tiles: plain runs
// copied from a strip of the glass colour, and the tiles the outline's edge crosses as
// small images, each distinct one kept once (a straight edge repeats the
// same tile along the panel, and is painted once for each stretch). A
// whole-panel image took more than two megabytes per kept shape.
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

class QPainter;

namespace velkor {

class GlassTiles {
 public:
  // Side of a tile: at 64 a plain panel kept 115 kB, at 32 it keeps 45 kB
  // and is made and painted as fast.
  static constexpr int tileSide = 32;

  GlassTiles() = default;
  // The glass of `size`: `outline` filled with `fill`, then `edgeOutline`
  // filled with `edge`, antialiased.
  GlassTiles(QSize size, const QPainterPath& outline, const QColor& fill, const QPainterPath& edgeOutline,
             const QColor& edge);

  // Paints the tiles that meet `area` at whole pixels.
  void paint(QPainter& painter, const QRect& area) const;

  QSize size() const { return size_; }
  // Bytes of pixels kept.
  qsizetype keptBytes() const;
  // Passes over the outline it took to make the tiles (tests).
  int paintPasses() const { return paintPasses_; }
  // Times it asked the outline whether it holds or meets a tile (tests).
  int outlineTests() const { return outlineTests_; }
  // Images it painted on, each with a painter of its own (tests).
  int canvases() const { return canvases_; }

 private:
  struct Placed {
    QPoint at;
    size_t image = 0;
  };
  QSize size_;
  QImage fillTile_;           // the plain glass
  std::vector<QRect> fills_;  // runs of whole tiles inside the outline, in bands
  std::vector<Placed> placed_;
  std::vector<QImage> images_;
  int paintPasses_ = 0;
  int outlineTests_ = 0;
  int canvases_ = 0;
};

}  // namespace velkor
