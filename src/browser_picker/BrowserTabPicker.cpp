#include "browser_picker/BrowserTabPicker.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

#include "panel/qt/QtDisplayScale.h"

namespace velkor {
namespace {

QLabel* label(QWidget* parent, const QString& text, int pointSize, bool secondary, bool medium, bool right,
              Qt::TextElideMode elide, int width) {
  auto* l = new QLabel(parent);
  QFont font = l->font();
  font.setPointSize(pointSize);
  if (medium) font.setWeight(QFont::Medium);
  l->setFont(font);
  l->setText(elide == Qt::ElideNone ? text : QFontMetrics(font).elidedText(text, elide, width));
  if (secondary) l->setForegroundRole(QPalette::PlaceholderText);
  if (right) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

BrowserTabPicker::BrowserTabPicker(std::vector<BrowserBridgeTab> tabs, std::optional<std::string> preferredDisplayID,
                                   const Screens* screens)
    : tabs_(std::move(tabs)), preferredDisplayID_(std::move(preferredDisplayID)), screens_(screens) {
  index_ = BrowserPickerModel::searchIndex(tabs_);
  windowNumbers_ = BrowserPickerModel::windowNumbers(tabs_);
  rows_ = tabs_;
  std::optional<Screen> chosen;
  if (screens_) chosen = shownOn();
  const Rect visible = chosen ? chosen->visibleFrame : Rect{{0, 0}, {900, 700}};
  const int w = std::clamp(static_cast<int>(visible.width()) - 40, 320, 620);
  const int h = std::clamp(static_cast<int>(visible.height()) - 40, 260, 440);
  contentWidth_ = w;
  setWindowTitle("Browser Tabs");
  setFixedSize(w, h);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // Geometry of the layout is given from the bottom; Qt counts from the top.
  auto place = [h](QWidget* widget, int x, int y, int width, int height) {
    widget->setGeometry(x, h - y - height, width, height);
  };
  search_ = new QLineEdit(this);
  search_->setPlaceholderText("Search titles or URLs");
  search_->setAccessibleName("Search browser tabs");
  place(search_, 16, h - 44, w - 32, 26);
  search_->installEventFilter(this);
  QObject::connect(search_, &QLineEdit::textChanged, this, [this] { updateRows(); });

  table_ = new QListWidget(this);
  table_->setAccessibleName("Browser tabs");
  table_->setAlternatingRowColors(true);
  table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  place(table_, 16, 52, w - 32, h - 106);
  table_->installEventFilter(this);
  QObject::connect(table_, &QListWidget::itemDoubleClicked, this, [this] { openSelection(); });
  QObject::connect(table_, &QListWidget::currentRowChanged, this,
                   [this](int row) { open_->setEnabled(row >= 0 && row < static_cast<int>(rows_.size())); });

  message_ = new QLabel(this);
  message_->setForegroundRole(QPalette::PlaceholderText);
  place(message_, 18, 16, w - 220, 20);

  auto* cancelButton = new QPushButton("Cancel", this);
  place(cancelButton, w - 190, 10, 80, 28);
  cancelButton->setAutoDefault(false);
  QObject::connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
  open_ = new QPushButton("Open", this);
  place(open_, w - 104, 10, 88, 28);
  open_->setDefault(true);
  QObject::connect(open_, &QPushButton::clicked, this, [this] { openSelection(); });
  updateRows();
}

std::optional<Screen> BrowserTabPicker::screenFor(const std::optional<std::string>& displayID,
                                                  const std::vector<Screen>& screens, Point pointer) {
  if (displayID)
    if (auto chosen = screenWithDisplayID(screens, *displayID)) return chosen;
  return screenAtPointerOrMain(screens, pointer);
}

QString BrowserTabPicker::windowLabel(const BrowserBridgeTab& tab, const std::map<int64_t, int>& numbers) {
  auto it = numbers.find(tab.windowID);
  QString text = QString("Window %1").arg(it == numbers.end() ? 0 : it->second);
  if (tab.active) text += QString::fromUtf8(" \u00B7 Active");
  return text;
}

QString BrowserTabPicker::accessibleRow(const BrowserBridgeTab& tab, const std::map<int64_t, int>& numbers) {
  const QString title = tab.title.empty() ? QString("Untitled tab") : qs(tab.title);
  return title + ", " + qs(tab.url) + ", " + windowLabel(tab, numbers) + ", preview unavailable";
}

QWidget* BrowserTabPicker::rowWidget(const BrowserBridgeTab& tab, int width) {
  auto* cell = new QWidget;
  cell->setFixedSize(width, 42);
  auto at = [](QWidget* widget, int x, int y, int w, int h) { widget->setGeometry(x, 42 - y - h, w, h); };
  const int titleWidth = std::max(width - 160, 1);
  at(label(cell, tab.title.empty() ? QString("Untitled tab") : qs(tab.title), 12, false, true, false, Qt::ElideMiddle,
           titleWidth),
     8, 21, titleWidth, 18);
  at(label(cell, windowLabel(tab, windowNumbers_), 10, true, false, true, Qt::ElideNone, 140), std::max(width - 148, 8),
     21, 140, 18);
  const int addressWidth = std::max(width - 110, 1);
  at(label(cell, tab.url.empty() ? QString("Address unavailable") : qs(tab.url), 10, true, false, false,
           Qt::ElideMiddle, addressWidth),
     8, 3, addressWidth, 16);
  at(label(cell, "No preview", 10, true, false, true, Qt::ElideNone, 92), std::max(width - 100, 8), 3, 92, 16);
  cell->setAccessibleName(accessibleRow(tab, windowNumbers_));
  return cell;
}

void BrowserTabPicker::updateRows() {
  std::optional<int64_t> remembered;
  const int current = table_->currentRow();
  if (current >= 0 && current < static_cast<int>(rows_.size())) remembered = rows_[current].id;
  rows_ = BrowserPickerModel::search(search_->text().toStdString(), tabs_, index_);
  table_->clear();
  const int width = contentWidth_ - 52;
  for (const auto& tab : rows_) {
    auto* item = new QListWidgetItem(table_);
    item->setSizeHint(QSize(width, 42));
    item->setData(Qt::AccessibleTextRole, accessibleRow(tab, windowNumbers_));
    table_->setItemWidget(item, rowWidget(tab, width));
  }
  if (!rows_.empty()) {
    int row = 0;
    if (remembered) {
      auto it = std::find_if(rows_.begin(), rows_.end(), [&](const auto& tab) { return tab.id == *remembered; });
      if (it != rows_.end()) row = static_cast<int>(it - rows_.begin());
    }
    selectRow(row);
    message_->setText(QString("%1 %2").arg(rows_.size()).arg(rows_.size() == 1 ? "tab" : "tabs"));
  } else {
    message_->setText("No matching tabs");
  }
  open_->setEnabled(!rows_.empty());
}

void BrowserTabPicker::selectRow(int row) {
  table_->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
  if (auto* item = table_->item(row)) table_->scrollToItem(item);
}

void BrowserTabPicker::moveSelection(int delta) {
  if (rows_.empty()) return;
  const int current = table_->currentRow();
  selectRow(std::clamp(current + delta, 0, static_cast<int>(rows_.size()) - 1));
}

void BrowserTabPicker::openSelection() {
  const int row = table_->currentRow();
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  chosen_ = rows_[row].id;
  done(1);
}

void BrowserTabPicker::cancel() {
  chosen_.reset();
  done(0);
}

void BrowserTabPicker::closeEvent(QCloseEvent* event) {
  event->ignore();
  cancel();
}

bool BrowserTabPicker::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (watched == search_) {
    switch (key) {
      case Qt::Key_Return:
      case Qt::Key_Enter: openSelection(); return true;
      case Qt::Key_Escape: cancel(); return true;
      case Qt::Key_Down: moveSelection(1); return true;
      case Qt::Key_Up: moveSelection(-1); return true;
      default: break;
    }
  } else if (watched == table_) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      openSelection();
      return true;
    }
    if (key == Qt::Key_Escape) {
      cancel();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

std::optional<Screen> BrowserTabPicker::shownOn() const {
  if (!screens_) return std::nullopt;
  const std::vector<Screen> all = screens_->screens();
  return QtDisplayScale::scaled(*screens_, screenFor(preferredDisplayID_, all, screens_->pointerLocation()));
}

std::optional<int64_t> BrowserTabPicker::run() {
  if (auto chosen = shownOn()) {
    const Rect& visible = chosen->visibleFrame;
    const Rect frame{{visible.minX() + std::max(0.0, (visible.width() - width()) / 2),
                      visible.minY() + std::max(0.0, (visible.height() - height()) / 2)},
                     {double(width()), double(height())}};
    // Qt places windows from the top left, in its own pixels on a scaled
    // desktop.
    const Rect placed = QtDisplayScale(screens_->screens()).space().toServer(frame);
    move(static_cast<int>(placed.minX()), static_cast<int>(placed.minY()));
  }
  setModal(true);
  show();
  raise();
  activateWindow();
  search_->setFocus();
  exec();
  hide();
  return chosen_;
}

}  // namespace velkor
