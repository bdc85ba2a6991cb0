// The plugin text prompt in Qt: the title and "Open in" line, the field that
// takes the typing at once, the text as typed (line breaks kept, nothing
// trimmed) on "Open", none on "Cancel" or when closed; placed on the switcher's
// display. The "Plugin Shortcuts" dialog and the plugin alerts run as the
// application's alerts do: on the switcher's display, with the loop's timers
// going on meanwhile.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "plugins/qt/QtPluginDialogs.h"
#include "panel/qt/QtMainLoop.h"
#include "settings_window/SwitcherAlerts.h"
#include "support/QtTestApplication.h"

namespace velkor {
namespace {

QDialog* openPrompt() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == "pluginTextPrompt" && d->isVisible()) return d;
  return nullptr;
}

TEST(QtPluginDialogsUiTest, ThePromptGivesTheTextAsTypedOrNone) {
  test::qtApplication();
  struct Case {
    const char* name;
    const char* button;  // nullptr: the window is closed
    std::optional<std::string> result;
  };
  const Case cases[] = {
      {"open", "Open", "  two\nlines "}, {"cancel", "Cancel", std::nullopt}, {"closed", nullptr, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList labels;
    bool typedIntoField = false;
    QRect placed;
    QTimer::singleShot(0, [&] {
      QDialog* dialog = openPrompt();
      ASSERT_TRUE(dialog);
      for (auto* label : dialog->findChildren<QLabel*>()) labels << label->text();
      auto* field = dialog->findChild<QPlainTextEdit*>();
      ASSERT_TRUE(field);
      typedIntoField = dialog->focusWidget() == field;
      field->setPlainText(QString::fromUtf8("  two\nlines "));
      placed = dialog->geometry();
      if (!c.button) return dialog->reject();
      for (auto* button : dialog->findChildren<QPushButton*>())
        if (button->text() == c.button) button->click();
    });
    Screen second;
    second.bounds = Rect{{2000, 0}, {1280, 800}};
    auto result = runPluginTextPrompt("Search the web", "Open in example.com", second);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(labels, (QStringList{"Search the web", "Open in example.com"}));
    EXPECT_TRUE(typedIntoField);
    EXPECT_GE(placed.x(), 2000) << "not on the switcher's display";
  }
}

class ShortcutDialogScreens : public Screens {
 public:
  std::vector<Screen> screens() const override { return list; }
  Point pointerLocation() const override { return {}; }
  std::vector<Screen> list;
};

Screen shortcutDialogScreen(double x) {
  Screen s;
  s.frame = s.bounds = Rect{{x, 0}, {1280, 800}};
  s.visibleFrame = Rect{{x, 0}, {1280, 775}};
  return s;
}

TEST(QtPluginDialogsUiTest, ShortcutDialogAndAlertsRunOnTheSwitchersDisplay) {
  test::qtApplication();
  QtMainLoop loop;
  ShortcutDialogScreens screens;
  screens.list = {shortcutDialogScreen(0), shortcutDialogScreen(1280)};
  SwitcherAlerts alerts(loop, screens, [&] { return std::optional<Screen>(screens.list[1]); });
  struct Case {
    const char* name;
    const char* button;
    std::optional<std::vector<std::string>> result;
  };
  const Case cases[] = {{"save", "Save", std::vector<std::string>{"r", " Q "}},
                        {"cancel", "Cancel", std::nullopt},
                        {"escape", nullptr, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList labels, fields;
    QRect placed;
    int ticks = 0;
    // A timer of the loop that keeps firing while the dialog is up answers it.
    const TimerId ticking = loop.addTimer(0.01, true, true, [&] {
      ++ticks;
      QDialog* dialog = alerts.current();
      if (!dialog || !dialog->isVisible() || ticks < 3) return;
      for (auto* label : dialog->findChildren<QLabel*>()) labels << label->text();
      auto edits = dialog->findChildren<QLineEdit*>();
      for (auto* edit : edits) fields << edit->text();
      if (edits.size() == 2) edits[1]->setText(" Q ");
      placed = dialog->geometry();
      if (!c.button) return dialog->reject();
      if (auto* button = [&]() -> QPushButton* {
            for (auto* b : dialog->findChildren<QPushButton*>())
              if (b->text() == c.button) return b;
            return nullptr;
          }())
        button->click();
    });
    auto result = runPluginShortcutDialog(alerts, {{"reveal", "r"}, {"tidy", "t"}});
    loop.cancel(ticking);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(labels, (QStringList{"Plugin Shortcuts", "Use a different letter for each action.", "reveal", "tidy"}));
    EXPECT_EQ(fields, (QStringList{"r", "t"}));
    EXPECT_GE(placed.x(), 1280) << "not on the switcher's display";
    EXPECT_FALSE(alerts.current()) << "the dialog stayed";
  }

  // A refused choice is an alert of the same kind, with its one button.
  QStringList alertLabels, alertButtons;
  const TimerId answering = loop.addTimer(0.01, true, true, [&] {
    QDialog* dialog = alerts.current();
    if (!dialog || !dialog->isVisible()) return;
    for (auto* label : dialog->findChildren<QLabel*>()) alertLabels << label->text();
    auto buttons = dialog->findChildren<QPushButton*>();
    for (auto* b : buttons) alertButtons << b->text();
    if (!buttons.isEmpty()) buttons.front()->click();
  });
  showPluginAlert(alerts, {"Q is used by Quit app", "Choose another letter or disable that built-in action."});
  loop.cancel(answering);
  EXPECT_EQ(alertLabels,
            (QStringList{"Q is used by Quit app", "Choose another letter or disable that built-in action."}));
  EXPECT_EQ(alertButtons, (QStringList{"OK"}));
  EXPECT_EQ(alerts.shownCount(), 4);
}

}  // namespace
}  // namespace velkor
