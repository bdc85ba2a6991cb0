#include "settings_window/SwitcherAlerts.h"

#include <algorithm>

#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "panel/qt/QtDisplayScale.h"
#include "settings_window/SettingsWindowTexts.h"
#include "settings_window/WindowPlacement.h"

namespace velkor {
namespace {

// Escape answers with the "Cancel" button when there is one, as alerts do;
// without one it does nothing.
class AlertDialog final : public QDialog {
 public:
  using QDialog::QDialog;
  int cancelResponse = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      if (cancelResponse != 0) done(cancelResponse);
      return;
    }
    QDialog::keyPressEvent(event);
  }
  void reject() override { done(cancelResponse != 0 ? cancelResponse : SwitcherAlerts::abortResponse); }
};

// Says what the alert shows once its layout has settled, after each show or
// resize and when its contents change: where its pull-downs are and how wide
// their text is, what its pop-ups hold, and which buttons are off. A line the
// same as the last is not said again.
class AlertReport final : public QObject {
 public:
  AlertReport(QDialog& dialog, MainLoop& loop, std::string message, std::function<void(const std::string&)> shown)
      : QObject(&dialog), dialog_(dialog), loop_(loop), message_(std::move(message)), shown_(std::move(shown)) {
    dialog.installEventFilter(this);
  }

  // `changed`: what the alert stands for changed; said even when it shows
  // the same, and marked so.
  void reportSoon(bool changed = false) {
    QPointer<AlertReport> self(this);
    loop_.post([self, changed] {
      if (self) self->report(changed);
    });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &dialog_ && (event->type() == QEvent::Show || event->type() == QEvent::Resize)) reportSoon();
    return false;
  }

 private:
  static std::string quoted(const QString& text) { return "\"" + text.toStdString() + "\""; }

  void report(bool changed = false) {
    if (!dialog_.isVisible()) return;
    std::string line;
    for (auto* button : dialog_.findChildren<QAbstractButton*>()) {
      if (!button->isVisible()) continue;
      auto* push = qobject_cast<QPushButton*>(button);
      auto* tool = qobject_cast<QToolButton*>(button);
      if ((push && push->menu()) || (tool && tool->menu())) {
        const QPoint at = button->mapTo(&dialog_, QPoint(0, 0));
        line += " pull-down " + quoted(button->text()) + " " + std::to_string(button->width()) + "x" +
                std::to_string(button->height()) + "+" + std::to_string(at.x()) + "+" + std::to_string(at.y()) +
                " text " + std::to_string(button->fontMetrics().horizontalAdvance(button->text())) + ";";
      } else if (push && !push->isEnabled()) {
        line += " off " + quoted(button->text()) + ";";
      }
    }
    for (auto* popUp : dialog_.findChildren<QComboBox*>()) {
      if (!popUp->isVisible()) continue;
      line += " pop-up " + quoted(popUp->currentText()) + " of";
      for (int i = 0; i < popUp->count(); ++i) line += (i == 0 ? " " : ", ") + quoted(popUp->itemText(i));
      line += ";";
    }
    if (line == last_ && !changed) return;
    last_ = line;
    if (changed) line += " changed;";
    shown_("Velkor alert " + quoted(QString::fromStdString(message_)) + ":" + line);
  }

  QDialog& dialog_;
  MainLoop& loop_;
  std::string message_;
  std::function<void(const std::string&)> shown_;
  std::optional<std::string> last_;
};

// The buttons in rows at most `width` wide, the first at the right of the
// lowest row, as in alerts; a button wider than that has a row of its own.
void layButtons(QVBoxLayout& rows, const std::vector<QPushButton*>& buttons, int width) {
  while (QLayoutItem* item = rows.takeAt(0)) delete item;
  QHBoxLayout* row = nullptr;
  int used = 0;
  for (QPushButton* button : buttons) {
    const int wide = std::max(button->minimumSizeHint().width(), button->sizeHint().width());
    const int spacing = row ? std::max(0, row->spacing()) : 0;
    if (!row || used + spacing + wide > width) {
      row = new QHBoxLayout();
      row->addStretch(1);
      rows.insertLayout(0, row);
      used = wide;
    } else {
      used += spacing + wide;
    }
    row->insertWidget(1, button);
  }
}

}  // namespace

SwitcherAlerts::SwitcherAlerts(MainLoop& loop, const Screens& screens,
                               std::function<std::optional<Screen>()> switcherScreen)
    : loop_(loop), screens_(screens), switcherScreen_(std::move(switcherScreen)) {}

void SwitcherAlerts::placeWindow(QWidget& window, bool initially) const {
  // Qt's window geometry is in the window server's coordinates, in the
  // toolkit's pixels, as the switcher's screen comes.
  const ScreenSpace space = QtDisplayScale(screens_.screens()).space();
  std::optional<Screen> target = switcherScreen_ ? switcherScreen_() : std::nullopt;
  const QRect geometry = window.frameGeometry();
  const Rect frame = space.toGlobal(
      Rect{{double(geometry.x()), double(geometry.y())}, {double(geometry.width()), double(geometry.height())}});
  auto placement =
      WindowPlacement::place(frame, target ? std::optional<Rect>(target->visibleFrame) : std::nullopt, initially);
  switch (placement.kind) {
    case WindowPlacement::Kind::leave: return;
    case WindowPlacement::Kind::platformCentre:
      if (auto* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        QRect moved = geometry;
        moved.moveCenter(area.center());
        window.move(moved.topLeft());
      }
      return;
    case WindowPlacement::Kind::moveTo: {
      const Rect placed = space.toServer(Rect{placement.origin, frame.size});
      window.move(int(placed.minX()), int(placed.minY()));
      return;
    }
  }
}

void SwitcherAlerts::keepInside(QWidget& window) const {
  std::optional<Screen> target = switcherScreen_ ? switcherScreen_() : std::nullopt;
  if (!target) return;
  // The frame is in the toolkit's pixels, as the target comes: on a scaled
  // desktop the server's space would flip it about another height.
  const ScreenSpace space = QtDisplayScale(screens_.screens()).space();
  const QRect geometry = window.frameGeometry();
  const Rect frame = space.toGlobal(
      Rect{{double(geometry.x()), double(geometry.y())}, {double(geometry.width()), double(geometry.height())}});
  const Rect& visible = target->visibleFrame;
  // Global coordinates grow upwards: the title bar (maxY) is kept in view first.
  const double x = std::max(visible.minX(), std::min(frame.minX(), visible.maxX() - frame.width()));
  const double y = std::min(std::max(visible.minY(), frame.minY()), visible.maxY() - frame.height());
  if (x == frame.minX() && y == frame.minY()) return;
  const Rect placed = space.toServer(Rect{{x, y}, frame.size});
  window.move(int(placed.minX()), int(placed.minY()));
}

void SwitcherAlerts::setButtonEnabled(size_t index, bool enabled) {
  if (index < currentButtons_.size()) currentButtons_[index]->setEnabled(enabled);
}

void SwitcherAlerts::contentsChanged() {
  if (currentReport_) currentReport_();
}

int SwitcherAlerts::run(const AlertRequest& request) {
  AlertDialog dialog;
  dialog.setWindowTitle(QString::fromStdString(request.message));
  dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  auto* column = new QVBoxLayout(&dialog);
  // The texts and the accessory in a body of their own, which scrolls when
  // the screen is too small for it; the buttons stay in view below.
  auto* body = new QWidget(&dialog);
  auto* content = new QVBoxLayout(body);
  content->setContentsMargins(0, 0, 0, 0);
  column->addWidget(body);
  auto* message = new QLabel(QString::fromStdString(request.message), body);
  QFont bold = message->font();
  bold.setBold(true);
  message->setFont(bold);
  message->setWordWrap(true);
  content->addWidget(message);
  if (!request.informative.empty()) {
    auto* informative = new QLabel(QString::fromStdString(request.informative), body);
    informative->setWordWrap(true);
    informative->setMinimumWidth(320);
    content->addWidget(informative);
  }
  if (request.accessory) {
    content->addWidget(request.accessory);
    request.accessory->show();
  }
  auto* rows = new QVBoxLayout();
  std::vector<std::string> buttons = request.buttons;
  if (buttons.empty()) buttons.push_back(SettingsWindowTexts::ok);
  // The first button is the default and sits at the right, as in alerts.
  std::vector<QPushButton*> made;
  for (size_t i = 0; i < buttons.size(); ++i) {
    auto* button = new QPushButton(QString::fromStdString(buttons[i]), &dialog);
    const int response = firstButton + static_cast<int>(i);
    if (i < request.enabled.size()) button->setEnabled(request.enabled[i]);
    if (i == 0) button->setDefault(true);
    if (buttons[i] == SettingsWindowTexts::cancel) dialog.cancelResponse = response;
    QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, response] { dialog.done(response); });
    made.push_back(button);
  }
  layButtons(*rows, made, QWIDGETSIZE_MAX);
  column->addLayout(rows);
  std::function<void()> report;
  if (layoutShown_) {
    QPointer<AlertReport> reporter = new AlertReport(dialog, loop_, request.message, layoutShown_);
    report = [reporter] {
      if (reporter) reporter->reportSoon(true);
    };
  }
  dialog.adjustSize();
  // A dialog larger than the switcher's screen gives up what its parts can
  // spare (a form's columns narrow, the buttons take more rows) and scrolls
  // the rest of its body rather than reach past the screen.
  if (std::optional<Screen> screen = switcherScreen_ ? switcherScreen_() : std::nullopt) {
    const QSize wanted = dialog.size();
    const Size most = WindowPlacement::fitted({double(QWIDGETSIZE_MAX), double(QWIDGETSIZE_MAX)}, *screen);
    const QSize room(int(most.width), int(most.height));
    if (room.width() < wanted.width() || room.height() < wanted.height()) {
      const QMargins margins = column->contentsMargins();
      const int inside = room.width() - margins.left() - margins.right();
      layButtons(*rows, made, inside);
      // Columns side by side that are wider than the screen go one under
      // the other.
      if (auto* columns = request.accessory ? qobject_cast<QBoxLayout*>(request.accessory->layout()) : nullptr;
          columns && columns->direction() == QBoxLayout::LeftToRight &&
          request.accessory->minimumSizeHint().width() > inside)
        columns->setDirection(QBoxLayout::TopToBottom);
      column->invalidate();
      column->activate();
      const int width = std::min(dialog.sizeHint().width(), room.width());
      const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(width) : dialog.sizeHint().height();
      auto* scroll = new QScrollArea(&dialog);
      scroll->setFrameShape(QFrame::NoFrame);
      scroll->setWidgetResizable(true);
      delete column->replaceWidget(body, scroll);
      scroll->setWidget(body);
      column->activate();
      dialog.resize(QSize(width, std::min(height, room.height())).expandedTo(dialog.minimumSizeHint()));
    }
  }

  bool finished = false;
  int response = abortResponse;
  QObject::connect(&dialog, &QDialog::finished, &dialog, [this, &finished, &response](int code) {
    finished = true;
    response = code;
    // The nested run checks its condition after posted work: give it some.
    loop_.post([] {});
  });
  dialog.setWindowModality(Qt::ApplicationModal);
  placeWindow(dialog, true);
  dialog.show();
  dialog.raise();
  dialog.activateWindow();
  QDialog* outer = current_;
  std::vector<QPushButton*> outerButtons = std::move(currentButtons_);
  std::function<void()> outerReport = std::move(currentReport_);
  current_ = &dialog;
  currentButtons_ = made;
  currentReport_ = report;
  ++shown_;
  loop_.runNested([&finished] { return finished; });
  current_ = outer;
  currentButtons_ = std::move(outerButtons);
  currentReport_ = std::move(outerReport);
  if (!finished) response = abortResponse;
  dialog.hide();
  // The accessory goes back to its owner, who may show it again.
  if (request.accessory) {
    content->removeWidget(request.accessory);
    request.accessory->hide();
    request.accessory->setParent(nullptr);
  }
  return response;
}

}  // namespace velkor
