// The browser-tab picker window: window numbers, narrowing by typing, the
// count line, the Open button, keys, and its size on small and large screens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "browser_picker/BrowserTabPicker.h"
#include "settings_window/SettingsWindowRig.h"

namespace velkor {
namespace {

// Four tabs in three windows. The window ids 900, 17 and 42 are out of order on purpose of the
// numbering: by first appearance they become 1, 2 and 3, while sorting would make 17 the first.
// The third tab returns to window 900 and has neither title nor address.
std::vector<BrowserBridgeTab> sample() {
  return {{1, 900, "Docs home", "https://docs.example.org/", true, {}},
          {2, 17, "Mail", "https://mail.example.org/", false, {}},
          {3, 900, "", "", false, {}},
          {4, 42, "Docs search", "https://docs.example.org/search", false, {}}};
}

// Delivers the press directly to the widget, which needs no focus, and returns once it has been
// handled. sendEvent() doesn't take ownership, so the event can live on the stack.
void key(QWidget* target, int code) {
  QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
}

TEST(BrowserTabPicker, WindowNumbersLabelsAndFiltering) {
  testing::application();
  BrowserTabPicker picker(sample(), std::nullopt);
  const auto numbers = BrowserPickerModel::windowNumbers(sample());
  EXPECT_EQ(BrowserTabPicker::windowLabel(sample()[0], numbers), QString::fromUtf8("Window 1 \u00B7 Active"));
  EXPECT_EQ(BrowserTabPicker::windowLabel(sample()[1], numbers), "Window 2");
  EXPECT_EQ(BrowserTabPicker::windowLabel(sample()[3], numbers), "Window 3");
  EXPECT_EQ(BrowserTabPicker::accessibleRow(sample()[2], numbers), "Untitled tab, , Window 1, preview unavailable");
  EXPECT_EQ(picker.message()->text(), "4 tabs");

  picker.moveSelection(3);  // the last row stays selected while it matches
  picker.searchField()->setText("docs");
  ASSERT_EQ(picker.rows().size(), 2u);
  // Only Docs home and Docs search are left, so row 3 no longer exists: the selection follows the
  // tab's id and not its position.
  EXPECT_EQ(picker.rows()[picker.table()->currentRow()].id, 4);
  picker.searchField()->setText("mail");
  EXPECT_EQ(picker.message()->text(), "1 tab");
  // Tab 4 doesn't match "mail", so the selection falls back to the first row.
  EXPECT_EQ(picker.table()->currentRow(), 0);
  picker.searchField()->setText("nothing like it");
  EXPECT_EQ(picker.message()->text(), "No matching tabs");
  EXPECT_FALSE(picker.openButton()->isEnabled());
  key(picker.searchField(), Qt::Key_Return);
  EXPECT_FALSE(picker.chosenID()) << "Return with no rows does nothing";
}

TEST(BrowserTabPicker, KeysChooseAndCancel) {
  testing::application();
  struct Case {
    const char* name;
    std::function<void(BrowserTabPicker&)> act;
    // Empty when the picker ends without a choice.
    std::optional<int64_t> chosen;
  };
  // The list type is spelled out because a range-for can't deduce one from nested braces.
  for (const Case& c : std::initializer_list<Case>{
           {"down, Return",
            [](BrowserTabPicker& p) {
              // Keys sent to the search field drive the table's selection too: Down goes from row
              // 0 to row 1, which is tab 2.
              key(p.searchField(), Qt::Key_Down);
              key(p.searchField(), Qt::Key_Return);
            },
            2},
           {"up on the first row",
            [](BrowserTabPicker& p) {
              // Up on the first row stays there; wrapping round to the last would choose tab 4.
              key(p.searchField(), Qt::Key_Up);
              p.openButton()->click();
            },
            1},
           {"keypad Enter in the table", [](BrowserTabPicker& p) { key(p.table(), Qt::Key_Enter); }, 1},
           {"Escape in the field", [](BrowserTabPicker& p) { key(p.searchField(), Qt::Key_Escape); }, std::nullopt},
           {"Escape in the table", [](BrowserTabPicker& p) { key(p.table(), Qt::Key_Escape); }, std::nullopt},
           {"close button", [](BrowserTabPicker& p) { p.close(); }, std::nullopt}}) {
    SCOPED_TRACE(c.name);
    BrowserTabPicker picker(sample(), std::nullopt);
    std::optional<int64_t> result = int64_t{-1};
    // run() doesn't return until the picker is done, so the action is queued first and fires once
    // events are being processed.
    QTimer::singleShot(0, &picker, [&] { c.act(picker); });
    result = picker.run();
    EXPECT_EQ(result, c.chosen);
  }
}

// The display the settings name is found by its number, as the settings
// store it (not by the monitor's name); anything else opens under the pointer.
TEST(BrowserTabPicker, TheSettingsDisplayNumberChoosesTheScreen) {
  auto display = [](uint32_t id, const char* name, Rect frame, bool isMain) {
    Screen s;
    s.id = id;
    s.name = name;
    s.frame = frame;
    s.visibleFrame = frame;
    s.isMain = isMain;
    return s;
  };
  // The screens meet at x = 0, DP-1 to the right and LEFT to the left. The main screen has the
  // higher number, so picking the lowest number would not pass for picking the main one.
  const std::vector<Screen> screens = {display(60, "DP-1", {{0, 0}, {800, 1000}}, true),
                                       display(2, "LEFT", {{-800, 0}, {800, 1000}}, false)};
  // On LEFT, so a row that wrongly matched the name DP-1 or fell back to the main screen would
  // give 60 and not 2.
  const Point onLeft{-400, 500};
  struct Case {
    const char* name;
    std::optional<std::string> displayID;
    Point pointer;
    uint32_t chosen;
  };
  // In the first row the pointer is on DP-1 and the stored number still wins. In the last, x =
  // 5000 is on neither screen and the main one is chosen.
  for (const Case& c : std::initializer_list<Case>{{"by number", "2", {400, 500}, 2},
                                                   {"a monitor's name is no display identity", "DP-1", onLeft, 2},
                                                   {"front window", "__front_window__", onLeft, 2},
                                                   {"disconnected", "77", onLeft, 2},
                                                   {"none, pointer off every screen", std::nullopt, {5000, 0}, 60}}) {
    SCOPED_TRACE(c.name);
    auto chosen = BrowserTabPicker::screenFor(c.displayID, screens, c.pointer);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->id, c.chosen);
  }
  // Without screens the result is empty even when a number is stored, so a caller has to check it
  // before use.
  EXPECT_FALSE(BrowserTabPicker::screenFor("2", {}, {}));
}

}  // namespace
}  // namespace velkor
