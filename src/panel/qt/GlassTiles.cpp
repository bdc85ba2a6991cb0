#include "panel/qt/GlassTiles.h"

#include <QHash>
#include <QPainter>
#include <unordered_map>

namespace velkor {

namespace {

// A tile whose grown rectangle lies wholly inside the outline shows only the
// fill; one that does not meet it shows nothing. The margin takes in the
// edge's half width and the antialiased pixel beside it.
constexpr qreal edgeMargin = 2;

// Lines per run: a painter clipped to several rectangles side by side cuts
// each line into as many spans, and Qt hands a fill of 96 spans or more to
// its worker threads.
constexpr int fillBand = 32;
// The plain glass is copied from an image of its colour this wide: Qt blends
// an image onto the window faster than it fills with a translucent colour.
constexpr int fillTileWidth = 128;

bool allClear(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (line[x] != 0) return false;
  }
  return true;
}

}  // namespace

GlassTiles::GlassTiles(QSize size, const QPainterPath& outline, const QColor& fill, const QPainterPath& edgeOutline,
                       const QColor& edge)
    : size_(size) {
  if (!size.isEmpty()) {
    fillTile_ = QImage(std::min(fillTileWidth, size.width()), fillBand, QImage::Format_ARGB32_Premultiplied);
    fillTile_.fill(Qt::transparent);
    QPainter p(&fillTile_);
    p.fillRect(fillTile_.rect(), fill);
    p.end();
    fillTile_ = fillTile_.copy();  // without its paint engine
  }
  std::unordered_multimap<size_t, size_t> byHash;
  for (int y = 0; y < size.height(); y += tileSide) {
    QRect run;
    auto endRun = [&] {
      for (int band = run.top(); band <= run.bottom(); band += fillBand)
        fills_.push_back(QRect(run.left(), band, run.width(), std::min(fillBand, run.bottom() + 1 - band)));
      run = QRect();
    };
    for (int x = 0; x < size.width(); x += tileSide) {
      const QRect tile(x, y, std::min(tileSide, size.width() - x), std::min(tileSide, size.height() - y));
      const QRectF grown = QRectF(tile).adjusted(-edgeMargin, -edgeMargin, edgeMargin, edgeMargin);
      if (outline.contains(grown)) {
        run = run.isEmpty() ? tile : run.united(tile);
        continue;
      }
      endRun();
      if (!outline.intersects(grown)) continue;
      QImage image(tile.size(), QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.translate(-x, -y);
        p.fillPath(outline, fill);
        p.fillPath(edgeOutline, edge);
      }
      if (allClear(image)) continue;
      const size_t hash = qHashBits(image.constBits(), static_cast<size_t>(image.sizeInBytes()));
      size_t index = images_.size();
      for (auto [at, end] = byHash.equal_range(hash); at != end; ++at)
        if (images_[at->second] == image) {
          index = at->second;
          break;
        }
      if (index == images_.size()) {
        // A copy: the painted image keeps its paint engine (some 15 kB).
        images_.push_back(image.copy());
        byHash.emplace(hash, index);
      }
      placed_.push_back(Placed{tile.topLeft(), index});
    }
    endRun();
  }
}

void GlassTiles::paint(QPainter& p, const QRect& area) const {
  const bool smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
  if (smooth) p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  for (const QRect& run : fills_) {
    if (!run.intersects(area)) continue;
    for (int x = run.left(); x <= run.right(); x += fillTile_.width())
      if (const QRect part(x, run.top(), std::min(fillTile_.width(), run.right() + 1 - x), run.height());
          part.intersects(area))
        p.drawImage(part.topLeft(), fillTile_, QRect(QPoint(0, 0), part.size()));
  }
  for (const Placed& tile : placed_) {
    const QImage& image = images_[tile.image];
    if (QRect(tile.at, image.size()).intersects(area)) p.drawImage(tile.at, image);
  }
  if (smooth) p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

qsizetype GlassTiles::keptBytes() const {
  qsizetype bytes = fillTile_.sizeInBytes();
  for (const QImage& image : images_) bytes += image.sizeInBytes();
  return bytes;
}

}  // namespace velkor
