// The desktop chooser in Qt: its texts, one pop-up item per desktop in the
// given order, the chosen item's desktop on "Move Window", none on "Cancel"
// or when closed; placed on the switcher's display.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "activation/qt/QtSpaceChooser.h"
#include "support/QtTestApplication.h"

namespace velkor {
namespace {

// The chooser blocks until it is answered, so each of the three endings first queues a callback
// and then opens the dialog. Inside the dialog's event loop the callback finds it among the
// visible top-level widgets, records its contents, picks an item and ends it. The returned desktop
// and the recorded contents are compared once the call is back.
QDialog* shownChooser() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

TEST(QtSpaceChooserUiTest, TheChosenDesktopComesBackOnlyFromTheFirstButton) {
  test::qtApplication();
  // The third item stands for desktop 21, a value unlike its index 2 or the "Desktop 1" in its
  // text, so returning either of those would fail.
  const SpaceChooserAlert alert{"Move window to a desktop",
                                "Choose a normal desktop. The window may move to another display.",
                                {{"Left (Display 1) \u2014 Desktop 2", 2},
                                 {"Left (Display 1) \u2014 Desktop 3", 3},
                                 {"Right (Display 2) \u2014 Desktop 1", 21}},
                                "Move Window",
                                "Cancel"};
  struct Case {
    const char* name;
    const char* button;  // nullptr: the window is closed
    std::optional<uint64_t> result;
  };
  const Case cases[] = {
      {"move", "Move Window", 21}, {"cancel", "Cancel", std::nullopt}, {"closed", nullptr, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList labels, items, buttons;
    QSize popupSize;
    QRect placed;
    QTimer::singleShot(0, [&] {
      QDialog* dialog = shownChooser();
      ASSERT_TRUE(dialog);
      for (auto* label : dialog->findChildren<QLabel*>()) labels << label->text();
      auto* popup = dialog->findChild<QComboBox*>();
      ASSERT_TRUE(popup);
      for (int i = 0; i < popup->count(); ++i) items << popup->itemText(i);
      popupSize = popup->size();
      // The third item is picked in all three cases, so "cancel" and "closed" show that a choice
      // already made is dropped.
      popup->setCurrentIndex(2);
      for (auto* button : dialog->findChildren<QPushButton*>()) buttons << button->text();
      placed = dialog->geometry();
      // Rejecting the dialog stands in for closing its window, with no button pressed.
      if (!c.button) return dialog->reject();
      for (auto* button : dialog->findChildren<QPushButton*>())
        if (button->text() == c.button) button->click();
    });
    Screen second;
    // Only the bounds are set; they begin at x = 2000, which the placement check relies on.
    second.bounds = Rect{{2000, 0}, {1280, 800}};
    EXPECT_EQ(runQtSpaceChooser(alert, second), c.result);
    EXPECT_EQ(labels, (QStringList{"Move window to a desktop",
                                   "Choose a normal desktop. The window may move to another display."}));
    EXPECT_EQ(items, (QStringList{"Left (Display 1) \u2014 Desktop 2", "Left (Display 1) \u2014 Desktop 3",
                                  "Right (Display 2) \u2014 Desktop 1"}));
    EXPECT_EQ(popupSize, QSize(370, 28));
    EXPECT_TRUE(buttons.contains("Move Window") && buttons.contains("Cancel")) << buttons.join(", ").toStdString();
    EXPECT_GE(placed.x(), 2000) << "not on the switcher's display";
  }
}

}  // namespace
}  // namespace velkor
