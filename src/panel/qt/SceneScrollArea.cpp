#include "panel/qt/SceneScrollArea.h"

#include <QScrollBar>

#include "panel/qt/OverlayScrollStyle.h"

namespace velkor {

SceneScrollArea::SceneScrollArea(QWidget* parent) : QScrollArea(parent) {
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });
}

void SceneScrollArea::setVerticalScroller(bool shown) {
  // The layouts leave the bar no width of its own: it lies over the cells.
  // Areas that never scroll down (the strip, the tray) make no style.
  if (shown && !overlay_) {
    overlay_ = new OverlayScrollStyle;
    overlay_->setParent(this);
    verticalScrollBar()->setStyle(overlay_);
  }
  setVerticalScrollBarPolicy(shown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

QRect SceneScrollArea::shownRect() const {
  return QRect(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()), size());
}

QRect SceneScrollArea::builtRectAround(const QRect& shown, const QSize& document) {
  const int dx = shown.width() / 4, dy = shown.height() / 4;
  return shown.adjusted(-dx, -dy, dx, dy).intersected(QRect(QPoint(0, 0), document).united(shown));
}

void SceneScrollArea::suspend() {
  build_ = nullptr;
  built_ = QRect();
}

void SceneScrollArea::setBuilt(const QRect& built, Build build) {
  built_ = built;
  build_ = std::move(build);
  // The scroll bars settled elsewhere than the render asked: the rest is made
  // once the render is over (its builder still holds this document's widgets).
  if (build_ && !built_.contains(shownRect()))
    QMetaObject::invokeMethod(
        this, [this] { scrolled(); }, Qt::QueuedConnection);
}

void SceneScrollArea::scrolled() {
  if (!build_ || building_) return;
  const QRect shown = shownRect();
  if (built_.contains(shown)) return;
  building_ = true;
  // A copy: the build may replace what it runs.
  const Build build = build_;
  built_ = build(shown);
  building_ = false;
}

}  // namespace velkor
