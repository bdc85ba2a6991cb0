/*
 * Builds one modal dialog from a GroupAlert, runs it and writes the user's input back into the
 * same alert. The optional selection part adds a name field and a checkbox list, and the optional
 * choice part adds a popup. Local pointers to those widgets carry the input from the building
 * phase to the read-back after the event loop ends. The result is alertFirstButton plus the index
 * of the answering button, so the order of the button titles is part of the contract with the
 * caller.
 */
#include "window_groups/qt/QtWindowGroupDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "settings_window/WindowPlacement.h"
#include "window_groups/WindowGroupTexts.h"

namespace velkor {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

int QtWindowGroupDialogs::runAlertOnSwitcherDisplay(GroupAlert& alert) {
  QDialog dialog;
  dialog.setWindowTitle(q(alert.message));
  dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
  // The layouts hand every widget to the dialog, which destroys them when this function returns.
  // The raw pointers kept below are therefore good only until then.
  auto* layout = new QVBoxLayout(&dialog);
  auto* message = new QLabel(q(alert.message));
  QFont bold = message->font();
  bold.setBold(true);
  message->setFont(bold);
  layout->addWidget(message);
  auto* informative = new QLabel(q(alert.informative));
  informative->setWordWrap(true);
  informative->setMaximumWidth(420);
  layout->addWidget(informative);

  QLineEdit* name = nullptr;
  std::vector<QCheckBox*> boxes;
  QComboBox* popup = nullptr;
  if (alert.selection) {
    auto* view = new QWidget;
    view->setFixedWidth(420);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    name = new QLineEdit(q(alert.selection->name));
    name->setPlaceholderText(WindowGroupTexts::groupNamePlaceholder);
    name->setAccessibleName(WindowGroupTexts::groupNamePlaceholder);
    column->addWidget(name);
    column->addWidget(new QLabel(WindowGroupTexts::windowsToInclude));
    auto* scroll = new QScrollArea;
    // A row is 24 high with 4 between rows and 4 of margin above and below. Six rows need 6*24 +
    // 5*4 + 8 = 172 and fit in 195; seven need 7*24 + 6*4 + 8 = 200 and scroll.
    scroll->setFixedHeight(195);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    // One window per 28 points, so that more than six scroll.
    rows->setContentsMargins(8, 4, 8, 4);
    rows->setSpacing(4);
    for (size_t i = 0; i < alert.selection->labels.size(); ++i) {
      auto* box = new QCheckBox(q(alert.selection->labels[i]));
      box->setFixedHeight(24);
      box->setAccessibleName(q(alert.selection->labels[i]));
      // The index runs over labels, so checked must have at least as many entries.
      box->setChecked(alert.selection->checked[i]);
      rows->addWidget(box);
      boxes.push_back(box);
    }
    rows->addStretch();
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    column->addWidget(scroll);
    auto* actions = new QHBoxLayout;
    auto* all = new QPushButton(WindowGroupTexts::selectAll);
    auto* none = new QPushButton(WindowGroupTexts::clear);
    // A push button in a dialog is auto-default unless told otherwise and would take over Return
    // when focused. Turning it off here and on the later answer buttons keeps Return on the first
    // answer.
    all->setAutoDefault(false);
    none->setAutoDefault(false);
    QObject::connect(all, &QPushButton::clicked, [&boxes] {
      for (auto* b : boxes) b->setChecked(true);
    });
    QObject::connect(none, &QPushButton::clicked, [&boxes] {
      for (auto* b : boxes) b->setChecked(false);
    });
    actions->addWidget(all);
    actions->addWidget(none);
    actions->addStretch();
    column->addLayout(actions);
    layout->addWidget(view);
  }
  if (alert.choice) {
    popup = new QComboBox;
    popup->setFixedSize(280, 28);
    for (const auto& n : alert.choice->names) popup->addItem(q(n));
    // With no names the popup has no current entry, and -1 is what gets written back as the
    // selection.
    popup->setCurrentIndex(alert.choice->selected);
    layout->addWidget(popup);
  }

  int answer = alertFirstButton;
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  std::vector<std::string> titles = alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
  for (size_t i = 0; i < titles.size(); ++i) {
    auto* button = new QPushButton(q(titles[i]));
    // The button's position is its answer: the third title gives alertFirstButton + 2.
    const int code = alertFirstButton + static_cast<int>(i);
    button->setDefault(i == 0);
    button->setAutoDefault(i == 0);
    QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &answer, code] {
      answer = code;
      dialog.done(code);
    });
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);

  // The size must be settled before the position is computed, because centring uses the dialog's
  // width and height.
  dialog.adjustSize();
  std::optional<Screen> screen = switcherScreen_ ? switcherScreen_() : std::nullopt;
  // Without a screen the dialog is not moved, and its place is left to Qt.
  if (screen) {
    // Where every alert goes: centred in the switcher screen's visible frame.
    const Point at = WindowPlacement::topLeftOn(*screen, {double(dialog.width()), double(dialog.height())});
    dialog.move(static_cast<int>(at.x), static_cast<int>(at.y));
  }
  dialog.show();
  dialog.raise();
  dialog.activateWindow();
  if (name) name->setFocus();
  // Escape or closing the window answers as the last button (Cancel) would.
  answer = alertFirstButton + static_cast<int>(titles.size()) - 1;
  // A button ends the loop with its own code. Escape ends it with QDialog::Rejected, which is 0,
  // so the preset answer stands; this relies on alertFirstButton being above 0.
  const int result = dialog.exec();
  if (result >= alertFirstButton) answer = result;
  if (titles.size() == 1) answer = alertFirstButton;
  // The edits are copied back whichever button answered, Cancel included, so a caller must look at
  // the answer before using them.
  if (alert.selection) {
    alert.selection->name = name->text().toStdString();
    for (size_t i = 0; i < boxes.size(); ++i) alert.selection->checked[i] = boxes[i]->isChecked();
  }
  if (alert.choice) alert.choice->selected = popup->currentIndex();
  return answer;
}

}  // namespace velkor
