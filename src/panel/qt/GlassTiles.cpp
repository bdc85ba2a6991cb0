#include "panel/qt/GlassTiles.h"

#include <QHash>
#include <QPainter>
#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <utility>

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

// What a tile shows as far as the outline's pieces near it tell.
struct TileLook {
  enum Kind {
    own,     // a curve, a slanted line or a corner meets it: the outline decides
    plain,   // no piece meets it: all glass or all clear
    across,  // straight edges cross it from side to side, nothing else
    down,    // straight edges cross it from top to bottom, nothing else
  } kind = own;
  // Where its straight edges lie, in the panel; a tile more of them cross
  // is the outline's to decide.
  std::array<qreal, 4> at{};
  size_t edges = 0;
  QSize size;
  bool inside = false;  // plain: all glass
  size_t shown = 0;     // across or down: the painted tile it shows
  // A neighbour the same edges go on through shows the same pixels: no
  // piece ends or turns within either.
  bool continues(const TileLook& from) const {
    return (kind == across || kind == down) && from.kind == kind && from.edges == edges && from.at == at &&
           from.size == size;
  }
};

// The outline as the pieces that tell tiles apart: straight edges along an
// axis, boxes around curves and slanted lines, and the points where pieces
// meet. Finding these is far cheaper than asking the whole outline whether
// it holds each of some 300 tiles.
class OutlinePieces {
 public:
  explicit OutlinePieces(const QPainterPath& outline) {
    // Past this each tile's look costs about as much as asking the outline.
    constexpr int mostElements = 96;
    if (outline.elementCount() > mostElements) return;
    usable_ = true;
    QPointF start, now;
    auto line = [&](QPointF to) {
      if (to == now) return;
      if (to.x() == now.x())
        downs_.push_back(Straight{QRectF(now, to).normalized(), to.x()});
      else if (to.y() == now.y())
        acrosses_.push_back(Straight{QRectF(now, to).normalized(), to.y()});
      else
        boxes_.push_back(QRectF(now, to).normalized());
      ends_.push_back(to);
      now = to;
    };
    for (int i = 0; i < outline.elementCount(); ++i) {
      const QPainterPath::Element e = outline.elementAt(i);
      switch (e.type) {
        case QPainterPath::MoveToElement:
          line(start);  // a fill closes each part
          start = now = e;
          ends_.push_back(now);
          break;
        case QPainterPath::LineToElement: line(e); break;
        case QPainterPath::CurveToElement: {
          if (i + 2 >= outline.elementCount()) {
            usable_ = false;
            return;
          }
          const QPointF c1 = e, c2 = outline.elementAt(i + 1), to = outline.elementAt(i + 2);
          // A curve stays within the box of its control points.
          const qreal left = std::min({now.x(), c1.x(), c2.x(), to.x()}),
                      right = std::max({now.x(), c1.x(), c2.x(), to.x()}),
                      top = std::min({now.y(), c1.y(), c2.y(), to.y()}),
                      bottom = std::max({now.y(), c1.y(), c2.y(), to.y()});
          boxes_.push_back(QRectF(QPointF(left, top), QPointF(right, bottom)));
          ends_.push_back(to);
          now = to;
          i += 2;
          break;
        }
        case QPainterPath::CurveToDataElement: usable_ = false; return;
      }
    }
    line(start);
  }

  // `grown` a tile with the edge's margin, edges included.
  TileLook look(const QRectF& grown) const {
    TileLook look;
    if (!usable_) return look;
    auto meets = [&](const QRectF& box) {
      return box.left() <= grown.right() && grown.left() <= box.right() && box.top() <= grown.bottom() &&
             grown.top() <= box.bottom();
    };
    for (const QRectF& box : boxes_)
      if (meets(box)) return look;
    for (const QPointF& end : ends_)
      if (grown.left() <= end.x() && end.x() <= grown.right() && grown.top() <= end.y() && end.y() <= grown.bottom())
        return look;
    // No piece ends within the tile, so an edge that meets it crosses it.
    auto crossing = [&](const std::vector<Straight>& edges) {
      for (const Straight& edge : edges) {
        if (!meets(edge.box)) continue;
        if (look.edges == look.at.size()) return false;
        look.at[look.edges++] = edge.at;
      }
      return true;
    };
    if (!crossing(acrosses_)) return look;
    const size_t across = look.edges;
    if (!crossing(downs_)) return look;
    if (look.edges == 0)
      look.kind = TileLook::plain;
    else if (across == look.edges)
      look.kind = TileLook::across;
    else if (across == 0)
      look.kind = TileLook::down;
    return look;  // edges both ways cross only where pieces meet
  }

 private:
  struct Straight {
    QRectF box;
    qreal at = 0;
  };
  bool usable_ = false;
  std::vector<Straight> acrosses_, downs_;
  std::vector<QRectF> boxes_;
  std::vector<QPointF> ends_;
};

}  // namespace

GlassTiles::GlassTiles(QSize size, const QPainterPath& outline, const QColor& fill, const QPainterPath& edgeOutline,
                       const QColor& edge)
    : size_(size) {
  if (!size.isEmpty()) {
    fillTile_ = QImage(std::min(fillTileWidth, size.width()), fillBand, QImage::Format_ARGB32_Premultiplied);
    fillTile_.fill(Qt::transparent);
    QPainter p(&fillTile_);
    ++canvases_;
    p.fillRect(fillTile_.rect(), fill);
    p.end();
    fillTile_ = fillTile_.copy();  // without its paint engine
  }
  const OutlinePieces pieces(outline);
  // Tiles painted from the outline; a tile that shows the same as its
  // neighbour shows that neighbour's painted tile.
  std::vector<QRect> painted;
  std::vector<std::pair<QPoint, size_t>> shows;
  const int columns = (size.width() + tileSide - 1) / tileSide;
  std::vector<TileLook> above(static_cast<size_t>(std::max(columns, 0)));
  for (int y = 0; y < size.height(); y += tileSide) {
    QRect run;
    auto endRun = [&] {
      for (int band = run.top(); band <= run.bottom(); band += fillBand)
        fills_.push_back(QRect(run.left(), band, run.width(), std::min(fillBand, run.bottom() + 1 - band)));
      run = QRect();
    };
    TileLook left;
    for (int x = 0; x < size.width(); x += tileSide) {
      const QRect tile(x, y, std::min(tileSide, size.width() - x), std::min(tileSide, size.height() - y));
      const QRectF grown = QRectF(tile).adjusted(-edgeMargin, -edgeMargin, edgeMargin, edgeMargin);
      TileLook look = pieces.look(grown);
      look.size = tile.size();
      TileLook& up = above[static_cast<size_t>(x / tileSide)];
      if (look.kind == TileLook::plain) {
        // Nothing of the outline lies between two plain neighbours: both are
        // inside or both outside.
        if (left.kind == TileLook::plain)
          look.inside = left.inside;
        else if (up.kind == TileLook::plain)
          look.inside = up.inside;
        else if (++outlineTests_; outline.contains(grown))
          look.inside = true;
        else if (++outlineTests_; !outline.intersects(grown))
          look.inside = false;
        else
          look.kind = TileLook::own;
      } else if (const TileLook* from = look.kind == TileLook::across ? &left : &up; look.continues(*from)) {
        // The same straight edge goes on through both.
        look.shown = from->shown;
        endRun();
        shows.emplace_back(tile.topLeft(), look.shown);
        left = up = look;
        continue;
      }
      if (look.kind == TileLook::own) {
        ++outlineTests_;
        if (outline.contains(grown)) {
          look.kind = TileLook::plain;
          look.inside = true;
        } else if (++outlineTests_; !outline.intersects(grown)) {
          look.kind = TileLook::plain;
          look.inside = false;
        }
      }
      if (look.kind == TileLook::plain && look.inside) {
        run = run.isEmpty() ? tile : run.united(tile);
      } else {
        endRun();
        if (look.kind != TileLook::plain) {
          look.shown = painted.size();
          painted.push_back(tile);
          shows.emplace_back(tile.topLeft(), look.shown);
        }
      }
      left = up = look;
    }
    endRun();
  }
  // Tiles side by side are painted together and cut apart: each painter made
  // and each pass over the outline cost more than the pixels, and the glass
  // is made again in a session begun at rest.
  std::vector<QImage> paintedImages;
  paintedImages.reserve(painted.size());
  // One strip and one painter for every pass: after a rest each new image
  // and painter costs fresh pages and cold code more than its pixels.
  QImage strip;
  QPainter p;
  for (size_t first = 0; first < painted.size();) {
    size_t end = first + 1;
    while (end < painted.size() && end - first < spanTiles && painted[end].top() == painted[first].top() &&
           painted[end].left() == painted[end - 1].right() + 1)
      ++end;
    const QRect area = painted[first].united(painted[end - 1]);
    if (strip.isNull()) {
      strip = QImage(static_cast<int>(spanTiles) * tileSide, tileSide, QImage::Format_ARGB32_Premultiplied);
      p.begin(&strip);
      ++canvases_;
      p.setRenderHint(QPainter::Antialiasing, true);
    }
    p.resetTransform();
    p.setClipRect(QRect(QPoint(0, 0), area.size()));
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(QPoint(0, 0), area.size()), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.translate(-area.left(), -area.top());
    p.fillPath(outline, fill);
    p.fillPath(edgeOutline, edge);
    ++paintPasses_;
    for (size_t i = first; i < end; ++i) paintedImages.push_back(strip.copy(painted[i].translated(-area.topLeft())));
    first = end;
  }
  if (p.isActive()) p.end();
  // Each distinct image is kept once however often the edge repeats it.
  std::unordered_multimap<size_t, size_t> byHash;
  std::vector<std::optional<size_t>> kept(paintedImages.size());
  for (size_t i = 0; i < paintedImages.size(); ++i) {
    const QImage& image = paintedImages[i];
    if (allClear(image)) continue;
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
    kept[i] = index;
  }
  for (const auto& [at, shown] : shows)
    if (kept[shown]) placed_.push_back(Placed{at, *kept[shown]});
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
