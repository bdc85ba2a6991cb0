#include "panel/qt/OverlayScrollBar.h"

#include <QCursor>
#include <QHoverEvent>
#include <QPainter>
#include <QStyleOptionSlider>

namespace velkor {

namespace {
// How long the bar stays after it was last used or the pointer came.
constexpr int kShownMs = 1200;
// The outer part of its strip: in the grid, the gap right of the last
// column's tiles; in the list, the rows' rounded corner.
constexpr int kGrip = 6;
}  // namespace

OverlayScrollBar::OverlayScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
  rest_.setSingleShot(true);
  rest_.setInterval(kShownMs);
  connect(&rest_, &QTimer::timeout, this, [this] { settle(); });
  connect(this, &QAbstractSlider::valueChanged, this, [this] { reveal(); });
  setAttribute(Qt::WA_Hover, true);
  setShown(false);
}

void OverlayScrollBar::reveal() {
  if (maximum() <= minimum()) return;
  setShown(true);
  rest_.start();
}

bool OverlayScrollBar::onGrip(const QPoint& local) const {
  return local.y() >= 0 && local.y() < height() && local.x() >= width() - kGrip && local.x() < width();
}

bool OverlayScrollBar::covers(const QPoint& global) const {
  return shown_ && isVisible() && rect().contains(mapFromGlobal(global));
}

void OverlayScrollBar::settle() {
  // The pointer resting on its grip keeps it (the toolkit has not told it
  // the pointer came when it showed under a still pointer).
  if (isSliderDown() || (isVisible() && onGrip(mapFromGlobal(QCursor::pos())))) {
    rest_.start();
    return;
  }
  setShown(false);
}

void OverlayScrollBar::setShown(bool shown) {
  // The bar's container sits over the cells' right edge: hidden, it lets the
  // pointer through to them.
  for (QWidget* w : {static_cast<QWidget*>(this), parentWidget()})
    if (w && w->testAttribute(Qt::WA_TransparentForMouseEvents) == shown)
      w->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
  if (shown_ == shown) return;
  shown_ = shown;
  update();
  if (!shown && onHidden) onHidden();
}

void OverlayScrollBar::paintEvent(QPaintEvent*) {
  if (!shown_ || maximum() <= minimum()) return;
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
  // A rounded thumb, wider and brighter while the pointer is on it. Drawn
  // within the grip, outline included: wherever the user sees it, the
  // pointer brings and keeps it and a press drags it.
  const bool active = underMouse() || isSliderDown();
  const qreal inset = active ? 0.5 : 1.5;
  const QRectF thumb(width() - kGrip + inset, slider.top() + 2.5, kGrip - 2 * inset, slider.height() - 5);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(0, 0, 0, 90));
  p.setBrush(active ? QColor(200, 200, 205, 235) : QColor(170, 170, 175, 200));
  p.drawRoundedRect(thumb, thumb.width() / 2, thumb.width() / 2);
}

bool OverlayScrollBar::event(QEvent* event) {
  // The pointer moving over the shown bar keeps it a moment longer (not the
  // motion a render tells the toolkit of, with the pointer where it was).
  if (event->type() == QEvent::HoverMove && shown_) {
    const QPoint at = static_cast<QHoverEvent*>(event)->position().toPoint();
    if (at != lastHover_) rest_.start();
    lastHover_ = at;
  }
  return QScrollBar::event(event);
}

void OverlayScrollBar::enterEvent(QEnterEvent* event) {
  QScrollBar::enterEvent(event);
  reveal();
  update();
}

void OverlayScrollBar::leaveEvent(QEvent* event) {
  QScrollBar::leaveEvent(event);
  rest_.start();
  update();
}

void OverlayScrollBar::mouseReleaseEvent(QMouseEvent* event) {
  QScrollBar::mouseReleaseEvent(event);
  rest_.start();
  update();
}

}  // namespace velkor
