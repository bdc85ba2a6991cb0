#include "panel/qt/SceneView.h"

#include <QFontMetricsF>
#include <QGraphicsEffect>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "panel/qt/PanelImageSource.h"
#include "panel/qt/QtPanelGeometry.h"

namespace velkor {

namespace {

void fillRounded(QPainter& p, const QRectF& rect, double radius, const QColor& color) {
  if (color.alpha() == 0) return;
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  if (radius > 0)
    p.drawRoundedRect(rect, radius, radius);
  else
    p.drawRect(rect);
}

// Copies `image` to `at` pixel for pixel; smooth scaling off lets Qt take its
// plain blend.
void copyImage(QPainter& p, QPoint at, const QImage& image) {
  const bool smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
  if (smooth) p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawImage(at, image);
  if (smooth) p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

void fillRounded(QPainter& p, const QRectF& rect, double radius, const QColor& color, ShapeStamps* stamps) {
  if (color.alpha() == 0) return;
  const QSize size = rect.size().toSize();
  if (!stamps || size.isEmpty() || !p.transform().isAffine() || p.transform().type() > QTransform::TxTranslate) {
    fillRounded(p, rect, radius, color);
    return;
  }
  copyImage(p, rect.topLeft().toPoint(), stamps->rounded(size, radius, color));
}

// Stand-in while no image is available (an icon still loading): a faint
// neutral square for an application icon, an empty well for a thumbnail.
// Copied from the kept shapes like the items' backgrounds: filled in place,
// a shape this big is split by Qt across its worker threads, which are
// started for it and then hold memory of their own.
void paintStandIn(QPainter& p, const PaintItem& item, ShapeStamps* stamps) {
  const QRectF r = item.rect;
  if (item.kind == NodeKind::icon) {
    const double inset = r.width() * 0.1;
    fillRounded(p, r.adjusted(inset, inset, -inset, -inset), r.width() * 0.2, QColor(127, 127, 127, 60), stamps);
  } else {
    fillRounded(p, r, 6, QColor(127, 127, 127, 40), stamps);
  }
}

void paintText(QPainter& p, const PaintItem& item) {
  if (item.text.empty()) return;
  const QFont f = qtpanel::font(item.textStyle.size, item.textStyle.weight);
  p.setFont(f);
  p.setPen(item.textColor);
  const QString text = QString::fromStdString(item.text);
  const Qt::Alignment h = item.textStyle.align == TextAlign::center ? Qt::AlignHCenter : Qt::AlignLeft;
  if (item.textStyle.truncation == Truncation::wrap) {
    p.save();
    p.setClipRect(item.rect);  // text beyond the frame is cut off
    p.drawText(item.rect, h | Qt::AlignTop | Qt::TextWordWrap, text);
    p.restore();
    return;
  }
  QString shown = text;
  const QFontMetricsF metrics(f);
  if (item.textStyle.truncation == Truncation::tail)
    shown = metrics.elidedText(text, Qt::ElideRight, item.rect.width());
  else if (item.textStyle.truncation == Truncation::middle)
    shown = metrics.elidedText(text, Qt::ElideMiddle, item.rect.width());
  p.save();
  p.setClipRect(item.rect);
  p.drawText(item.rect, h | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  p.restore();
}

}  // namespace

void paintItem(QPainter& p, const PaintItem& item, const PanelImageSource* images, ShapeStamps* stamps) {
  fillRounded(p, item.rect, item.cornerRadius, item.background, stamps);
  switch (item.kind) {
    case NodeKind::icon:
    case NodeKind::thumbnail: {
      QImage image;
      if (images && item.image) image = images->image(*item.image, item.rect.size().toSize());
      if (image.isNull()) {
        paintStandIn(p, item, stamps);
      } else {
        // Aspect fit, centred.
        QSizeF fitted = QSizeF(image.size()).scaled(item.rect.size(), Qt::KeepAspectRatio);
        QRectF target(item.rect.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        // An image made at the size it is drawn is copied at whole pixels:
        // drawn scaled (or at a fraction of a pixel) Qt filters it, on its
        // worker threads for all but the smallest.
        if (fitted.toSize() == image.size() && image.devicePixelRatio() == 1.0 &&
            p.transform().type() <= QTransform::TxTranslate)
          copyImage(p, target.topLeft().toPoint(), image);
        else
          p.drawImage(target, image);
      }
      break;
    }
    default: paintText(p, item); break;
  }
}

SceneView::SceneView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NoSystemBackground, true);
  setFocusPolicy(Qt::NoFocus);
}

void SceneView::setBackground(const QColor& color, double cornerRadius) {
  if (background_ == color && cornerRadius_ == cornerRadius) return;
  background_ = color;
  cornerRadius_ = cornerRadius;
  update();
}

void SceneView::setPaintItems(std::vector<PaintItem> items) {
  if (items == items_) return;
  // Text is clipped to its rectangle and images fit inside theirs; a pixel
  // more takes in antialiased edges.
  auto area = [](const PaintItem& item) { return item.rect.toAlignedRect().adjusted(-1, -1, 1, 1); };
  QRegion dirty;
  const size_t n = std::max(items.size(), items_.size());
  for (size_t i = 0; i < n; ++i) {
    const bool inOld = i < items_.size(), inNew = i < items.size();
    if (inOld && inNew && items_[i] == items[i]) continue;
    if (inOld) dirty += area(items_[i]);
    if (inNew) dirty += area(items[i]);
  }
  items_ = std::move(items);
  update(dirty);
}

bool SceneView::showsHoverItems() const { return false; }

void SceneView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  fillRounded(p, QRectF(rect()), cornerRadius_, currentBackground(), stamps_.get());
  const bool hover = showsHoverItems();
  for (const auto& item : items_)
    if (!item.hoverOnly || hover) paintItem(p, item, images_, stamps_.get());
}

namespace {

// Painted in bands, so each fill stays small enough for this thread.
constexpr int stampBand = 16;

// Paints lines [from, to) of the painter's image band by band; returns the
// bands painted.
int paintBands(QPainter& p, int width, int from, int to, const std::function<void(QPainter&)>& paint) {
  int bands = 0;
  for (int y = from; y < to; y += stampBand, ++bands) {
    p.setClipRect(QRect(0, y, width, std::min(stampBand, to - y)));
    paint(p);
  }
  return bands;
}

}  // namespace

bool SpareViews::keep(SceneView* view) {
  if (!view || views_.size() >= most || view->metaObject() != &SceneView::staticMetaObject || view->graphicsEffect() ||
      view->testAttribute(Qt::WA_TransparentForMouseEvents))
    return false;
  view->hide();
  // Out of the tree at once: a search of the panel finds it no more.
  view->setParent(nullptr);
  views_.emplace_back(view);
  return true;
}

SceneView* SpareViews::take(QWidget* parent) {
  while (!views_.empty()) {
    QPointer<SceneView> view = views_.back();
    views_.pop_back();
    if (!view) continue;
    view->setParent(parent);
    return view;
  }
  return nullptr;
}

void SpareViews::clear() {
  for (auto& view : views_) delete view.data();
  std::vector<QPointer<SceneView>>().swap(views_);
}

const QImage& ShapeStamps::rounded(QSize size, double radius, const QColor& color) {
  const QString key = QStringLiteral("r%1:%2").arg(radius).arg(color.rgba(), 0, 16);
  if (const QImage* image = find(size, key)) return *image;
  auto paint = [size, radius, color](QPainter& p) { fillRounded(p, QRectF(QPointF(0, 0), size), radius, color); };
  // The lines between the corners are all alike: the corners' lines and one
  // of those are painted and that one copied to the rest. A selected tile's
  // shape is made again in a session begun at rest, and each band was a
  // pass over the whole shape.
  const int copied = static_cast<int>(std::ceil(std::min(radius, size.height() / 2.0))) + 1;
  const int copyFrom = copied + 1, copyTo = size.height() - copied;
  if (copyTo - copyFrom < stampBand) return shape(size, key, paint);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  paintPasses_ += paintBands(p, size.width(), 0, copyFrom, paint);
  paintPasses_ += paintBands(p, size.width(), copyTo, size.height(), paint);
  p.end();
  const auto* line = image.constScanLine(copied);
  for (int y = copyFrom; y < copyTo; ++y)
    std::memcpy(image.scanLine(y), line, static_cast<size_t>(image.bytesPerLine()));
  // A copy: the painted image keeps its paint engine (some 15 kB) as long as
  // it lives.
  return keep(size, key, image.copy());
}

const QImage& ShapeStamps::shape(QSize size, const QString& key, const std::function<void(QPainter&)>& paint) {
  if (const QImage* image = find(size, key)) return *image;
  QImage image = render(size, paint);
  paintPasses_ += (size.height() + stampBand - 1) / stampBand;
  return keep(size, key, std::move(image));
}

const QImage* ShapeStamps::find(QSize size, const QString& key) {
  for (size_t i = 0; i < stamps_.size(); ++i) {
    if (stamps_[i].size != size || stamps_[i].key != key) continue;
    if (i + 1 != stamps_.size())
      std::rotate(stamps_.begin() + static_cast<std::ptrdiff_t>(i),
                  stamps_.begin() + static_cast<std::ptrdiff_t>(i) + 1, stamps_.end());
    stamps_.back().painted = true;
    return &stamps_.back().image;
  }
  return nullptr;
}

const QImage& ShapeStamps::keep(QSize size, const QString& key, QImage image) {
  constexpr size_t kept = 24;
  if (stamps_.size() >= kept) stamps_.erase(stamps_.begin());
  stamps_.push_back(Stamp{size, key, std::move(image)});
  return stamps_.back().image;
}

void ShapeStamps::keepOnlyPainted() {
  std::erase_if(stamps_, [](const Stamp& stamp) { return !stamp.painted; });
  if (stamps_.empty()) std::vector<Stamp>().swap(stamps_);
  for (Stamp& stamp : stamps_) stamp.painted = false;
}

QImage ShapeStamps::render(QSize size, const std::function<void(QPainter&)>& paint) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  paintBands(p, size.width(), 0, size.height(), paint);
  p.end();
  // A copy: the painted image keeps its paint engine (some 15 kB) as long as
  // it lives.
  return image.copy();
}

}  // namespace velkor
