#include "panel/qt/SceneScrollArea.h"

#include <QApplication>
#include <QMouseEvent>
#include <algorithm>
#include <QScrollBar>

#include "panel/qt/HoverCell.h"
#include "panel/qt/OverlayScrollBar.h"
#include "panel/qt/OverlayScrollStyle.h"
#include "panel/qt/SceneRenderer.h"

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
    bar_ = new OverlayScrollBar;
    bar_->setStyle(overlay_);
    setVerticalScrollBar(bar_);
    connect(bar_, &QAbstractSlider::valueChanged, this, [this] { scrolled(); });
    // Cells the view scrolled, or the dragged bar crossed, show hover as the
    // pointer now lies.
    connect(bar_, &QAbstractSlider::sliderReleased, this, [this] { followPointer(); });
    bar_->onHidden = [this] { followPointer(); };
    connect(bar_, &QAbstractSlider::valueChanged, this, [this] {
      if (!bar_->isSliderDown()) followPointer();
    });
    // The pointer's motion onto the bar's grip brings the bar. The cells
    // beneath take that motion and do not pass it on: it is watched on its
    // way to them.
    qApp->installEventFilter(this);
  }
  setVerticalScrollBarPolicy(shown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void SceneScrollArea::followPointer() {
  // Only cells that show hover follow it (a session held with the keyboard
  // asks the server nothing).
  const auto cells = findChildren<HoverCell*>();
  if (std::any_of(cells.begin(), cells.end(), [](const HoverCell* cell) { return cell->hoverEnabled; }))
    followRestingPointer(*this);
}

bool SceneScrollArea::barCovers(const QPoint& global) const { return bar_ && bar_->covers(global); }

bool SceneScrollArea::event(QEvent* event) {
  // The bar shows as the pointer comes in, so it can be found.
  if (event->type() == QEvent::Enter && bar_ && verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) bar_->reveal();
  return QScrollArea::event(event);
}

bool SceneScrollArea::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove && bar_ && !bar_->shown() && isVisible() &&
      verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
    const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    if (rect().contains(mapFromGlobal(global)) && bar_->onGrip(bar_->mapFromGlobal(global))) bar_->reveal();
  }
  return QScrollArea::eventFilter(watched, event);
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
