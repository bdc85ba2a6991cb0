#include "panel/qt/PanelWindow.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QScreen>

#include "panel/qt/QtPanelGeometry.h"

namespace velkor {

namespace {

Qt::WindowFlags flagsFor(const PanelWindowConfiguration& c) {
  // Past the window manager (override-redirect): mapped the moment it is
  // asked for, never framed, focused or listed among the managed windows.
  Qt::WindowFlags flags =
      Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint;
  if (c.level > 0) flags |= Qt::WindowStaysOnTopHint;
  if (!c.hasShadow) flags |= Qt::NoDropShadowWindowHint;
  if (c.ignoresMouseEvents) flags |= Qt::WindowTransparentForInput;
  return flags;
}

}  // namespace

PanelWindow::PanelWindow(PanelWindowConfiguration configuration, PanelNativeWindow native)
    : configuration_(configuration), native_(std::move(native)) {
  applyConfiguration();
}

void PanelWindow::applyConfiguration() {
  const Qt::WindowFlags wanted = flagsFor(configuration_);
  if (windowFlags() != wanted) {
    const bool wasVisible = panelVisible();
    setWindowFlags(wanted);  // hides the window and drops its native one
    unmapped_ = false;
    if (wasVisible) show();
  }
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  setAttribute(Qt::WA_TranslucentBackground, true);
  setAttribute(Qt::WA_NoSystemBackground, true);
  setAttribute(Qt::WA_TransparentForMouseEvents, configuration_.ignoresMouseEvents);
  setAttribute(Qt::WA_X11DoNotAcceptFocus, true);
  setFocusPolicy(Qt::NoFocus);
  // For the X11 backend: level and Space behaviour as the window manager hints
  // are derived from them.
  setProperty("velkorLevel", configuration_.level);
  setProperty("velkorCollectionBehavior", configuration_.collectionBehavior);
  setProperty("velkorAnimates", configuration_.animates);
}

void PanelWindow::setContent(QWidget* content) {
  if (content_) {
    content_->hide();
    content_->deleteLater();
  }
  content_ = content;
  if (content_) {
    content_->setParent(this);
    content_->move(0, 0);
    content_->show();
  }
}

void PanelWindow::setContentSize(Size size) {
  frame_.size = size;
  QSize pixels(static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height)));
  // A window of another size gets a new backing store: a new shared memory
  // segment, faulted in and cleared, and a full repaint. Content as wide as
  // before and lower keeps the window's height; the part below the content
  // lies outside the window's shape (setOutline), so nothing of it shows or
  // takes clicks.
  if (testAttribute(Qt::WA_Resized) && pixels.width() == width() && pixels.height() < height())
    pixels.setHeight(height());
  setFixedSize(pixels);
}

void PanelWindow::setFrameOrigin(Point origin, const ScreenSpace& space) {
  frame_.origin = origin;
  placedBy_ = space;
  const QRect placed = qtpanel::globalRect(frame_, space);
  followScreenAt(placed.center());
  move(placed.topLeft());
}

void PanelWindow::followScreenAt(QPoint at) {
  // The toolkit sizes, shapes and paints a window in its screen's device
  // pixels, and takes the shape in those of the screen it had when the shape
  // was set: with a factor for each screen, a panel placed on another one
  // goes there first and takes its shape again, or it shows cut.
  QScreen* target = QGuiApplication::screenAt(at);
  if (!target || target == screen()) return;
  setScreen(target);
  if (const QRegion kept = mask(); !kept.isEmpty()) {
    clearMask();
    setMask(kept);
  }
}

void PanelWindow::setOutline(const std::optional<PanelPath>& outline, double cornerRadius) {
  if (!outline) {
    outline_.reset();
    if (cornerRadius > 0) {
      QPainterPath rounded;
      rounded.addRoundedRect(QRectF(0, 0, frame_.width(), frame_.height()), cornerRadius, cornerRadius);
      shape(QRegion(rounded.toFillPolygon().toPolygon()));
    } else if (const QRect content(0, 0, width(), static_cast<int>(std::lround(frame_.height())));
               content.height() < height()) {
      shape(content);  // the window is higher than its content
    } else if (!mask().isEmpty()) {
      clearMask();
    }
    return;
  }
  outline_ = qtpanel::plainPath(*outline);
  shape(QRegion(qtpanel::flippedPath(*outline, frame_.height()).toFillPolygon().toPolygon()));
}

void PanelWindow::shape(const QRegion& region) {
  if (region == mask()) return;
  setMask(region);
  // A new shape of a mapped window has the server walk every window beneath
  // it (over a full desktop, milliseconds); sent now, that runs while the
  // content is brought up to date instead of before the paint's first read.
  if (panelVisible() && native_.flush) native_.flush();
}

bool PanelWindow::containsGlobal(Point point) const {
  if (!panelVisible() || !frame_.contains(point)) return false;
  if (!outline_) return true;
  return outline_->contains(QPointF(point.x - frame_.minX(), point.y - frame_.minY()));
}

void PanelWindow::orderFront() {
  if (unmapped_ && isVisible()) {
    raise();  // above the windows raised while it was away, before it shows
    unmapped_ = false;
    native_.map(static_cast<uintptr_t>(winId()), true);
    return;
  }
  if (!isVisible()) {
    prepareNative();
    unmapped_ = false;
    show();
  }
  raise();
}

void PanelWindow::prepareNative() {
  // The hints stay on the native window while it is unmapped (nothing
  // manages a window past the manager, and the toolkit merges its own
  // states into them): set once per native window, as they cost round trips.
  const auto native = static_cast<uintptr_t>(winId());
  if (native_.hints && native != hintedWindow_) {
    native_.hints(native, configuration_);
    hintedWindow_ = native;
  }
}

void PanelWindow::prepareBackingStore() {
  // A window's first backing store is a new shared memory segment; the first
  // paint that touched it took a page fault per 4 kB (tens of milliseconds
  // for a screen-wide panel). Nothing is flushed: the window stays unmapped
  // and its contents unseen.
  QBackingStore* store = backingStore();
  if (!store || isVisible() || size().isEmpty()) return;
  store->resize(size());
  const QRect all(QPoint(0, 0), size());
  store->beginPaint(all);
  if (QPaintDevice* device = store->paintDevice()) {
    QPainter painter(device);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(all, Qt::transparent);
  }
  store->endPaint();
}

bool PanelWindow::paintUnseen() {
  QBackingStore* store = backingStore();
  if (!store || isVisible() || !content_ || store->size().isEmpty()) return false;
  const QRect all(QPoint(0, 0), store->size());
  store->beginPaint(all);
  if (QPaintDevice* device = store->paintDevice()) {
    QPainter painter(device);
    content_->render(&painter, QPoint(), QRegion(all), QWidget::DrawChildren);
  }
  store->endPaint();
  return true;
}

void PanelWindow::orderOut() {
  if (!panelVisible()) return;
  if (native_.map) {
    unmapped_ = true;
    native_.map(static_cast<uintptr_t>(winId()), false);
    return;
  }
  hide();
}

}  // namespace velkor
