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
// Edge tiles painted in one pass at most: the strip stays small (32 kB).
constexpr size_t spanTiles = 8;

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
  // The tile's own image, kept once however often the edge repeats it.
  auto place = [&](const QImage& image, QPoint at) {
    if (allClear(image)) return;
    const size_t hash = qHashBits(image.constBits(), static_cast<size_t>(image.sizeInBytes()));
    size_t index = images_.size();
    for (auto [found, end] = byHash.equal_range(hash); found != end; ++found)
      if (images_[found->second] == image) {
        index = found->second;
        break;
      }
    if (index == images_.size()) {
      images_.push_back(image);
      byHash.emplace(hash, index);
    }
    placed_.push_back(Placed{at, index});
  };
  // Tiles the edge crosses side by side are painted together and cut apart:
  // each painter made and each pass over the outline cost more than the
  // pixels, and the glass is made again in a session begun at rest.
  std::vector<QRect> span;
  auto paintSpan = [&] {
    if (span.empty()) return;
    const QRect area = span.front().united(span.back());
    QImage strip(area.size(), QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    {
      QPainter p(&strip);
      p.setRenderHint(QPainter::Antialiasing, true);
      p.translate(-area.left(), -area.top());
      p.fillPath(outline, fill);
      p.fillPath(edgeOutline, edge);
    }
    ++paintPasses_;
    // Copies: the painted strip keeps its paint engine (some 15 kB).
    for (const QRect& tile : span) place(strip.copy(tile.translated(-area.topLeft())), tile.topLeft());
    span.clear();
  };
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
        paintSpan();
        run = run.isEmpty() ? tile : run.united(tile);
        continue;
      }
      endRun();
      if (!outline.intersects(grown)) {
        paintSpan();
        continue;
      }
      span.push_back(tile);
      if (span.size() == spanTiles) paintSpan();
    }
    paintSpan();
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
