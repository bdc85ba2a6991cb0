/*
 * Shows one large picture with a label in a floating window. show() creates the window the first
 * time and reuses it later, but installs a new content widget on each call and drops the previous
 * picture, so setImage() has to follow show(). setImage(), setMessage() and restyle() then change
 * that widget in place.
 */
#include "previews/qt/QtQuickLookPanel.h"

#include <QPainter>

#include "previews/qt/PanelImages.h"
#include "panel/qt/QtDisplayScale.h"
#include "panel/qt/QtPanelGeometry.h"
#include "panel/qt/SceneRenderer.h"

namespace velkor {

namespace {

PanelWindowConfiguration quickLookConfiguration() {
  PanelWindowConfiguration c;
  c.level = 3;  // floating
  c.collectionBehavior = 257;
  c.hasShadow = true;
  c.animates = false;
  c.ignoresMouseEvents = true;  // clicks pass through
  return c;
}

}  // namespace

// The glass with the image at (18, 46, w - 36, h - 64) and the label at
// (20, 14, w - 40, 22), bottom-left coordinates.
class QtQuickLookPanel::Content final : public GlassView {
 public:
  explicit Content(QWidget* parent) : GlassView(parent) { setCornerRadius(18); }
  QImage image;
  QString text;

 protected:
  void paintEvent(QPaintEvent* event) override {
    // The glass is painted first, since the picture and label are drawn over it.
    GlassView::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const double w = width(), h = height();
    // In a 640 by 480 panel this is 604 by 416, with 18 free at the sides and above, and 46 below
    // for the label.
    const QRectF imageRect = qtpanel::childRect(Rect{{18, 46}, {w - 36, h - 64}}, h);
    if (!image.isNull()) {
      // Small images are enlarged too: 360 by 300 in that area becomes about 499 by 416, centred
      // with some 52 free on either side.
      QSizeF fitted = QSizeF(image.size()).scaled(imageRect.size(), Qt::KeepAspectRatio);
      p.drawImage(QRectF(imageRect.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), image);
    }
    const QRectF label = qtpanel::childRect(Rect{{20, 14}, {w - 40, 22}}, h);
    const QFont font = qtpanel::font(13, FontWeight::regular);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(label, Qt::AlignCenter | Qt::TextSingleLine,
               QFontMetricsF(font).elidedText(text, Qt::ElideMiddle, label.width()));
  }
};

QtQuickLookPanel::QtQuickLookPanel(std::function<ScreenSpace()> space, std::function<bool()> reduceTransparency)
    : space_(std::move(space)), reduceTransparency_(std::move(reduceTransparency)) {}

QtQuickLookPanel::~QtQuickLookPanel() = default;

void QtQuickLookPanel::show(const Rect& desktopFrame, const std::string& message) {
  // The frame as the toolkit measures it on a scaled desktop, placed by a map
  // of its own.
  const ScreenSpace desktop = space_ ? space_() : ScreenSpace(Rect{{0, 0}, {0, desktopFrame.maxY()}});
  // `frame` is expressed in the map `ours`, built from the placed rectangle itself, so its origin
  // is meaningful only together with that map. Both go to setFrameOrigin() below.
  const Rect placed = QtDisplayScale::toToolkit(desktop.toServer(desktopFrame));
  const ScreenSpace ours(placed);
  const Rect frame = ours.toGlobal(placed);
  if (!window_) window_ = std::make_unique<PanelWindow>(quickLookConfiguration());
  window_->applyConfiguration();
  window_->setObjectName("velkor-large-preview");
  window_->setContentSize(frame.size);
  // New content each time.
  content_ = new Content(nullptr);
  content_->resize(static_cast<int>(std::lround(frame.width())), static_cast<int>(std::lround(frame.height())));
  content_->setStyle(glassBackground(false, reduceTransparency_ ? reduceTransparency_() : false));
  window_->setContent(content_);
  window_->setOutline(std::nullopt, 18);
  window_->setFrameOrigin(frame.origin, ours);
  // The new widget starts without a picture; this releases the old capture as well.
  image_.reset();
  // Must come after content_ is replaced, or the text would go to the previous widget.
  setMessage(message);
  window_->orderFront();
}

// The window and its content are kept, ready for the next show().
void QtQuickLookPanel::hide() {
  if (window_) window_->orderOut();
}

bool QtQuickLookPanel::visible() const { return window_ && window_->panelVisible(); }

void QtQuickLookPanel::setImage(PreviewImage image) {
  image_ = std::move(image);
  if (!content_) return;
  // A null image is allowed: paintEvent() then draws only the glass and the label.
  content_->image = PanelImages::wrap(image_);
  content_->update();
}

void QtQuickLookPanel::setMessage(const std::string& text) {
  message_ = text;
  if (!content_) return;
  content_->text = QString::fromStdString(text);
  content_->update();
}

void QtQuickLookPanel::restyle() {
  // Asks for the transparency setting afresh. Before the first show() there is nothing to restyle,
  // and show() reads the setting itself.
  if (content_) content_->setStyle(glassBackground(false, reduceTransparency_ ? reduceTransparency_() : false));
}

}  // namespace velkor
