#include "sidebar/qt/QtSidebarSurface.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

#include "panel/qt/QtDisplayScale.h"

namespace velkor {
namespace {

QImage wrapped(const PreviewImage& image) {
  if (!image || image->width == 0 || image->height == 0) return {};
  return QImage(image->rgba.data(), static_cast<int>(image->width), static_cast<int>(image->height),
                static_cast<int>(image->width * 4), QImage::Format_RGBA8888)
      .copy();
}

}  // namespace

// What one row shows. A render keeps the widget of a row that shows the same,
// moved to its new place, so a list that grows (the sidebar's rows come in
// application by application, each application at its rank) makes and paints
// only its new rows.
struct QtSidebarSurface::RowLook {
  std::string id;
  QString title, subtitle, accessibleName;
  std::vector<std::pair<std::string, WindowAction>> items;
  PreviewImage image;  // the row's preview or icon, else none
  qint64 iconKey = 0;  // else the application icon's
  bool preview = false, large = false, closable = false;
  int width = 0, height = 0;
  bool operator==(const RowLook&) const = default;
};

struct QtSidebarSurface::KeptRow {
  RowLook look;
  QPointer<QWidget> widget;
  int top = 0;
};

namespace {

// One row, painted in one piece (image, title, subtitle, close mark): a click
// activates, a click on the mark closes, a right click opens the row's menu,
// the pointer over it highlights it.
class SidebarRowWidget final : public QWidget {
 public:
  SidebarRowWidget(const QtSidebarSurface::RowLook& look, const QImage& image, const SidebarGestures& gestures,
                   QWidget* parent)
      : QWidget(parent), id_(look.id), gestures_(gestures), closable_(look.closable) {
    setFixedSize(look.width, look.height);
    setAttribute(Qt::WA_Hover, true);
    setMouseTracking(true);
    setAccessibleName(look.accessibleName);
    items_ = look.items;
    imageSize_ = look.preview ? (look.large ? QSize(112, 76) : QSize(72, 38)) : QSize(38, 38);
    image_ = image;
    textX_ = look.preview ? (look.large ? 128 : 88) : 54;
    textWidth_ = std::max(look.width - textX_ - (look.closable ? 50 : 28), 1);
    title_ = look.title;
    subtitle_ = look.subtitle;
  }

 protected:
  QRect closeArea() const { return QRect(width() - 29, (height() - 22) / 2, 22, 22); }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    // The row may go with this click's re-render: act on copies.
    const std::string id = id_;
    if (closable_ && closeArea().contains(event->position().toPoint())) {
      auto close = gestures_.close;
      if (close) close(id);
      return;
    }
    auto click = gestures_.click;
    if (click) click(id);
  }
  void contextMenuEvent(QContextMenuEvent* event) override {
    if (items_.empty()) return;
    QMenu menu;
    for (const auto& [title, windowAction] : items_) {
      QAction* action = menu.addAction(QString::fromStdString(title));
      action->setData(static_cast<int>(windowAction));
    }
    auto gestures = gestures_;
    const std::string id = id_;
    if (gestures.menuOpened) gestures.menuOpened();
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen && gestures.menuAction) gestures.menuAction(id, static_cast<WindowAction>(chosen->data().toInt()));
    if (gestures.menuClosed) gestures.menuClosed();
  }
  void enterEvent(QEnterEvent*) override {
    hovered_ = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    hovered_ = false;
    update();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovered_) {
      QPainterPath path;
      path.addRoundedRect(QRectF(rect()), 8, 8);
      painter.fillPath(path, QColor(255, 255, 255, 43));
    }
    if (!image_.isNull()) {
      const QPoint at(8 + (imageSize_.width() - image_.width()) / 2, (height() - image_.height()) / 2);
      painter.drawImage(at, image_);
    }
    QFont titleFont = font();
    titleFont.setPixelSize(12);
    titleFont.setWeight(QFont::Medium);
    painter.setFont(titleFont);
    painter.setPen(Qt::white);
    painter.drawText(QRect(textX_, height() / 2 - 18, textWidth_, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(titleFont).elidedText(title_, Qt::ElideMiddle, textWidth_));
    QFont small = font();
    small.setPixelSize(11);
    painter.setFont(small);
    painter.setPen(QColor(235, 235, 245, 153));
    painter.drawText(QRect(textX_, height() / 2 + 1, textWidth_, 17), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(small).elidedText(subtitle_, Qt::ElideRight, textWidth_));
    if (closable_) {
      QFont mark = font();
      mark.setPixelSize(16);
      painter.setFont(mark);
      painter.drawText(closeArea(), Qt::AlignCenter, QString::fromUtf8("×"));
    }
  }

 private:
  std::string id_;
  SidebarGestures gestures_;
  bool closable_ = false;
  std::vector<std::pair<std::string, WindowAction>> items_;
  QImage image_;
  QSize imageSize_;
  int textX_ = 54;
  int textWidth_ = 1;
  QString title_, subtitle_;
  bool hovered_ = false;
};

}  // namespace

QtSidebarSurface::QtSidebarSurface(SidebarGestures gestures, IconSource icons)
    : gestures_(std::move(gestures)), icons_(std::move(icons)) {
  // Past the window manager (override-redirect), as the switcher panel: it
  // maps at once at the edge, above the managed windows and on every desktop.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint |
                 Qt::BypassWindowManagerHint);
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  setAttribute(Qt::WA_TranslucentBackground, true);
  setAttribute(Qt::WA_X11DoNotAcceptFocus, true);
  setFocusPolicy(Qt::NoFocus);
  setWindowTitle("Sidebar");
  // Colours and fonts through palettes, not style sheets: a style sheet on
  // the scroll area would re-style every row each time the list is built.
  header_ = new QLabel(this);
  QFont headerFont = font();
  headerFont.setPixelSize(13);
  headerFont.setWeight(QFont::DemiBold);
  header_->setFont(headerFont);
  QPalette headerPalette = header_->palette();
  headerPalette.setColor(QPalette::WindowText, Qt::white);
  header_->setPalette(headerPalette);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setFocusPolicy(Qt::NoFocus);
  // The rows of one render live in a document inside this holder: a new
  // document replaces the old without taking it out of the window, which
  // would re-parent and re-style all of its rows.
  holder_ = new QWidget;
  scroll_->setWidget(holder_);
  holder_->setAutoFillBackground(false);  // the scroll area turned it on
}

QtSidebarSurface::~QtSidebarSurface() = default;

SidebarSurfaceFactory QtSidebarSurface::factory(IconSource icons) {
  return [icons](SidebarGestures gestures) -> std::unique_ptr<SidebarSurface> {
    return std::make_unique<QtSidebarSurface>(std::move(gestures), icons);
  };
}

void QtSidebarSurface::render(const SidebarScene& scene, const Screen& screen) {
  // Laid out in the toolkit's pixels on a scaled desktop, about the screen's
  // visible frame as the toolkit measures it; `ours` maps them the way
  // `scene.space` maps the server's.
  const Rect visible = QtDisplayScale::toToolkit(scene.space.toServer(screen.visibleFrame));
  const ScreenSpace ours(visible);
  const auto m = SidebarPresentation::metrics(ours.toGlobal(visible), scene.rows.size(), scene.largePreviews,
                                              scene.preferredWidth, scene.edge);
  // Qt places windows in the window server's top-left, y-down coordinates.
  const Rect placed = ours.toServer(m.frame);
  const int W = static_cast<int>(m.width), H = static_cast<int>(m.height);
  setGeometry(static_cast<int>(std::lround(placed.minX())), static_cast<int>(std::lround(placed.minY())), W, H);
  frame_ = scene.space.toGlobal(QtDisplayScale::toServer(placed));
  // Redrawn while shown, the list stays where the user scrolled it; a new
  // showing starts at the top, where the most recent windows are.
  const int keepTop = isVisible() && scroll_->verticalScrollBar() ? scroll_->verticalScrollBar()->value() : 0;
  header_->setText(QString::fromStdString(SidebarPresentation::header(scene.unknownCount)));
  header_->setGeometry(14, 10, W - 28, 20);
  const int S = static_cast<int>(m.scrollHeight);
  const int h = static_cast<int>(m.rowHeight);
  scroll_->setGeometry(8, H - 6 - S, W - 16, S);
  // With more rows than fit, the scroll bar takes its width from the rows, so
  // it covers none of their close marks.
  const bool overflows = S < h * static_cast<int>(scene.rows.size());
  const int bar = overflows ? scroll_->verticalScrollBar()->sizeHint().width() : 0;
  const int rowWidth = W - 16 - bar;
  holder_->setFixedSize(rowWidth, static_cast<int>(m.documentHeight));
  if (!document_) {
    document_ = new QWidget(holder_);
    document_->show();
  }
  document_->setGeometry(0, 0, rowWidth, static_cast<int>(m.documentHeight));
  titles_.clear();
  if (scene.rows.empty()) {
    if (!none_) {
      none_ = new QLabel("No windows available", document_);
      QFont noneFont = font();
      noneFont.setPixelSize(12);
      none_->setFont(noneFont);
      QPalette nonePalette = none_->palette();
      nonePalette.setColor(QPalette::WindowText, QColor(235, 235, 245, 153));
      none_->setPalette(nonePalette);
    }
    none_->setGeometry(8, 6, W - 32, 20);
    none_->show();
  } else if (none_) {
    none_->hide();
  }
  std::map<std::string, KeptRow> previous;
  for (KeptRow& kept : rows_) previous.emplace(kept.look.id, std::move(kept));
  rows_.clear();
  for (size_t i = 0; i < scene.rows.size(); ++i) {
    const SidebarWindowSnapshot& row = scene.rows[i];
    KeptRow kept{lookOf(row, scene, rowWidth, h - 3), nullptr, static_cast<int>(i) * h};
    QImage icon;
    if (!kept.look.image && icons_) {
      icon = icons_(row.pid);
      kept.look.iconKey = icon.cacheKey();
    }
    if (auto found = previous.find(row.id);
        found != previous.end() && found->second.widget && found->second.look == kept.look) {
      kept.widget = found->second.widget;
      found->second.widget = nullptr;
      if (found->second.top != kept.top) kept.widget->move(0, kept.top);
    } else {
      kept.widget = new SidebarRowWidget(kept.look, rowImage(kept.look, icon), gestures_, document_);
      kept.widget->move(0, kept.top);
      kept.widget->show();
    }
    titles_.push_back(row.title);
    rows_.push_back(std::move(kept));
  }
  // The rows that went, on the next turn: this render may run inside one's click.
  for (auto& [id, gone] : previous)
    if (gone.widget) {
      gone.widget->hide();
      gone.widget->deleteLater();
    }
  scroll_->setVerticalScrollBarPolicy(overflows ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  scroll_->verticalScrollBar()->setValue(keepTop);
  update();
}

QtSidebarSurface::RowLook QtSidebarSurface::lookOf(const SidebarWindowSnapshot& row, const SidebarScene& scene,
                                                   int width, int height) const {
  RowLook look;
  look.id = row.id;
  look.title = QString::fromStdString(row.title);
  look.subtitle = QString::fromStdString(SidebarPresentation::subtitle(row));
  look.accessibleName = QString::fromStdString(SidebarPresentation::rowAccessibilityLabel(row));
  look.items = SidebarPresentation::menuItems(row, scene.closable, scene.windowActions);
  look.preview = row.preview != nullptr;
  look.image = row.preview ? row.preview : row.icon;
  look.large = scene.largePreviews;
  look.closable = scene.closable;
  look.width = width;
  look.height = height;
  return look;
}

QImage QtSidebarSurface::rowImage(const RowLook& look, const QImage& icon) {
  const QSize size = look.preview ? (look.large ? QSize(112, 76) : QSize(72, 38)) : QSize(38, 38);
  if (look.image) {
    const QImage picture = wrapped(look.image);
    return picture.isNull() ? QImage() : picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  if (icon.isNull()) return {};
  // An application's icon is scaled once for all its rows and renders.
  if (auto found = scaledIcons_.find(icon.cacheKey()); found != scaledIcons_.end()) return found->second;
  if (scaledIcons_.size() >= 64) scaledIcons_.clear();
  return scaledIcons_[icon.cacheKey()] = icon.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void QtSidebarSurface::orderFront() {
  show();
  raise();
  // The map goes out now, not after the work that follows on this turn.
  QGuiApplication::sync();
}

void QtSidebarSurface::orderOut() { hide(); }

bool QtSidebarSurface::isVisible() const { return QWidget::isVisible(); }

std::optional<Rect> QtSidebarSurface::frame() const {
  if (!isVisible()) return std::nullopt;
  return frame_;
}

void QtSidebarSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 16, 16);
  painter.fillPath(path, QColor(31, 31, 36, 238));
}

}  // namespace velkor
