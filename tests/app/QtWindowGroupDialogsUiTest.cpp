// The window groups' dialogs in Qt: the saving dialog's name field, window
// choices (all on, scrolled to the first when there are many, "Select All"
// and "Clear") and the answer with the user's entries; the restore dialog's
// group pop-up and its three buttons; the single-button alerts; all placed on
// the switcher's display.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "window_groups/qt/QtWindowGroupDialogs.h"
#include "support/QtTestApplication.h"

namespace velkor {
namespace {

// Each test describes a dialog in a GroupAlert and passes it to runGroupAlert with a function that
// plays the user. That function runs from a timer inside the dialog's own event loop, where it
// inspects the widgets and ends the dialog. The button's answer is the return value, while the
// name, the ticked windows and the chosen group come back in the same GroupAlert, so tests check
// both.
QDialog* shownGroupDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

void clickGroupButton(QDialog* dialog, const QString& title) {
  for (auto* button : dialog->findChildren<QPushButton*>())
    if (button->text() == title) return button->click();
  ADD_FAILURE() << "no button " << title.toStdString();
}

// The display is supplied by a callback, and its left edge at x = 2000 is what the placement check
// measures against.
QtWindowGroupDialogs dialogsOnSecondScreen() {
  return QtWindowGroupDialogs([] {
    Screen second;
    second.bounds = Rect{{2000, 0}, {1280, 800}};
    return std::optional<Screen>(second);
  });
}

// Runs `alert` while `act` handles the shown dialog; the answer.
int runGroupAlert(GroupAlert& alert, const std::function<void(QDialog*)>& act) {
  test::qtApplication();
  // The timer has to be set before the blocking call below. `act` must end the dialog, or that
  // call does not return.
  QTimer::singleShot(0, [&] {
    QDialog* dialog = shownGroupDialog();
    if (!dialog) {
      ADD_FAILURE() << "no dialog shown";
      return;
    }
    act(dialog);
  });
  auto dialogs = dialogsOnSecondScreen();
  return dialogs.runAlertOnSwitcherDisplay(alert);
}

TEST(QtWindowGroupDialogsUiTest, TheSavingDialogHandsBackTheNameAndTheChosenWindows) {
  std::vector<std::string> labels;
  for (int i = 1; i <= 8; ++i) labels.push_back("Editor \u2014 note " + std::to_string(i));
  GroupAlert alert{
      "Save Window Group", "Choose the windows to save.", {"Save", "Cancel"}, GroupSelection(labels), std::nullopt};
  QStringList texts;
  QString placeholder, fieldName;
  std::vector<bool> initiallyOn;
  int scrolledTo = -1, scrollRange = 0;
  bool nameHasFocus = false;
  QRect placed;
  // The variables above are filled while this call blocks, since the widgets may be gone once it
  // returns.
  const int answer = runGroupAlert(alert, [&](QDialog* dialog) {
    for (auto* label : dialog->findChildren<QLabel*>()) texts << label->text();
    auto* name = dialog->findChild<QLineEdit*>();
    ASSERT_TRUE(name);
    placeholder = name->placeholderText();
    fieldName = name->accessibleName();
    // The dialog's own focus widget is asked for, which also works when the window system has not
    // made the window active.
    nameHasFocus = dialog->focusWidget() == name;
    auto boxes = dialog->findChildren<QCheckBox*>();
    // The count is checked first because boxes 6 and 1 are indexed further down.
    ASSERT_EQ(boxes.size(), 8);
    for (auto* box : boxes) initiallyOn.push_back(box->isChecked());
    auto* scroll = dialog->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    scrolledTo = scroll->verticalScrollBar()->value();
    scrollRange = scroll->verticalScrollBar()->maximum();
    placed = dialog->geometry();
    // All boxes start on, so Clear comes first to give Select All something to change. The second
    // Clear leaves an empty list for the single picks.
    clickGroupButton(dialog, "Clear");
    for (auto* box : boxes) EXPECT_FALSE(box->isChecked());
    clickGroupButton(dialog, "Select All");
    for (auto* box : boxes) EXPECT_TRUE(box->isChecked());
    clickGroupButton(dialog, "Clear");
    // The seventh box is ticked before the second, yet the answer must read {1, 6}: list order,
    // not the order of the clicks.
    boxes[6]->setChecked(true);
    boxes[1]->setChecked(true);
    name->setText(" Work ");
    clickGroupButton(dialog, "Save");
  });
  EXPECT_EQ(answer, alertFirstButton);
  EXPECT_TRUE(texts.contains("Save Window Group"));
  EXPECT_TRUE(texts.contains("Choose the windows to save."));
  EXPECT_TRUE(texts.contains("Windows to include"));
  EXPECT_EQ(placeholder, "Group name");
  EXPECT_EQ(fieldName, "Group name");
  EXPECT_TRUE(nameHasFocus) << "the name takes the typing at once";
  EXPECT_EQ(initiallyOn, std::vector<bool>(8, true));
  EXPECT_GT(scrollRange, 0) << "eight windows scroll";
  EXPECT_EQ(scrolledTo, 0) << "the list opens at its first window";
  EXPECT_GE(placed.x(), 2000) << "not on the switcher's display";
  ASSERT_TRUE(alert.selection);
  EXPECT_EQ(alert.selection->name, " Work ") << "trimming is the caller's";
  EXPECT_EQ(alert.selection->selectedIndices(), (std::vector<size_t>{1, 6}));
}

TEST(QtWindowGroupDialogsUiTest, TheWindowListScrollsFromTheSeventhWindowOn) {
  // Six and seven lie on either side of the limit: the scroll bar's maximum must not exceed 0 for
  // six windows and must be above 0 for seven.
  for (int count : {6, 7}) {
    SCOPED_TRACE(count);
    std::vector<std::string> labels;
    for (int i = 1; i <= count; ++i) labels.push_back("Editor \u2014 note " + std::to_string(i));
    GroupAlert alert{"Save Window Group", "", {"Save", "Cancel"}, GroupSelection(labels), std::nullopt};
    int range = -1;
    runGroupAlert(alert, [&](QDialog* dialog) {
      range = dialog->findChild<QScrollArea*>()->verticalScrollBar()->maximum();
      clickGroupButton(dialog, "Cancel");
    });
    EXPECT_EQ(range > 0, count > 6) << range;
  }
}

TEST(QtWindowGroupDialogsUiTest, CancelOrClosingAnswersTheLastButtonAndKeepsTheEntries) {
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed" : "cancel");
    GroupAlert alert{
        "Save Window Group", "", {"Save", "Cancel"}, GroupSelection({"A \u2014 a", "B \u2014 b"}), std::nullopt};
    alert.selection->name = "Kept";
    // One entry per label, in the same order: "A" off and "B" on, unlike the all-on start of a new
    // selection.
    alert.selection->checked = {false, true};
    QString shownName;
    std::vector<bool> shownBoxes;
    const int answer = runGroupAlert(alert, [&](QDialog* dialog) {
      shownName = dialog->findChild<QLineEdit*>()->text();
      for (auto* box : dialog->findChildren<QCheckBox*>()) shownBoxes.push_back(box->isChecked());
      if (close) return dialog->reject();
      clickGroupButton(dialog, "Cancel");
    });
    // With two buttons the last is the second, so closing the window gives the same answer as
    // Cancel.
    EXPECT_EQ(answer, alertSecondButton);
    EXPECT_EQ(shownName, "Kept") << "a dialog shown again keeps what the user typed";
    EXPECT_EQ(shownBoxes, (std::vector<bool>{false, true}));
  }
}

TEST(QtWindowGroupDialogsUiTest, TheRestoreDialogHandsBackTheChosenGroupAndButton) {
  // The titles are not in case-insensitive order, so a pop-up that sorted them that way would fail
  // the item check below.
  GroupAlert alert{"Restore Window Group",
                   "",
                   {"Restore", "Delete\u2026", "Cancel"},
                   std::nullopt,
                   GroupChoice{{"Alpha", "Zed", "beta"}, 0}};
  QStringList items;
  QSize popupSize;
  const int answer = runGroupAlert(alert, [&](QDialog* dialog) {
    auto* popup = dialog->findChild<QComboBox*>();
    ASSERT_TRUE(popup);
    for (int i = 0; i < popup->count(); ++i) items << popup->itemText(i);
    popupSize = popup->size();
    popup->setCurrentIndex(2);
    clickGroupButton(dialog, "Delete\u2026");
  });
  EXPECT_EQ(answer, alertSecondButton);
  EXPECT_EQ(items, (QStringList{"Alpha", "Zed", "beta"}));
  EXPECT_EQ(popupSize, QSize(280, 28));
  // The choice moves from index 0 to 2 and comes back with the second button too, so the caller
  // knows which group Delete means.
  EXPECT_EQ(alert.choice->selectedTitle(), std::optional<std::string>("beta"));
}

TEST(QtWindowGroupDialogsUiTest, ASingleButtonAlertAnswersItsButtonHoweverItEnds) {
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed" : "OK");
    // The button list is empty, and the dialog is expected to show a single "OK" of its own. That
    // button is first and last at once, so closing answers the first button here.
    GroupAlert alert{"No saved window groups", "Press G in the switcher to save one.", {}, std::nullopt, std::nullopt};
    QStringList buttons;
    const int answer = runGroupAlert(alert, [&](QDialog* dialog) {
      for (auto* button : dialog->findChildren<QPushButton*>()) buttons << button->text();
      if (close) return dialog->reject();
      clickGroupButton(dialog, "OK");
    });
    EXPECT_EQ(answer, alertFirstButton);
    EXPECT_EQ(buttons, QStringList{"OK"});
  }
}

}  // namespace
}  // namespace velkor
