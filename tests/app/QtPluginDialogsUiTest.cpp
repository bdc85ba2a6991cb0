// The plugin text prompt in Qt: the title and "Open in" line, the field that
// takes the typing at once, the text as typed (line breaks kept, nothing
// trimmed) on "Open", none on "Cancel" or when closed; placed on the switcher's
// display.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/QtPluginDialogs.h"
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
  const Case cases[] = {{"open", "Open", "  two\nlines "}, {"cancel", "Cancel", std::nullopt}, {"closed", nullptr, std::nullopt}};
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

}  // namespace
}  // namespace velkor
