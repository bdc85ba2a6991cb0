// A row's menu model as the panel shows it: the items in order, titled
// exactly as given, the choice reported by its place, and the menu's end told
// once, after the choice, whether it is hidden or deleted with its button.
#include <QApplication>
#include <QMenu>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "panel/qt/QtPanelMenu.h"
#include "support/QtTestApplication.h"

namespace velkor {
namespace {

struct MenuEvents {
  std::vector<std::string> told;
  PanelMenu menu(std::vector<PanelMenuItem> items) {
    PanelMenu m;
    m.items = std::move(items);
    m.chosen = [this](size_t i) { told.push_back("chose " + std::to_string(i)); };
    m.opened = [this] { told.push_back("opened"); };
    m.closed = [this] { told.push_back("closed"); };
    return m;
  }
};

std::vector<std::string> titles(const QMenu& menu) {
  std::vector<std::string> out;
  for (auto* action : menu.actions()) out.push_back(action->text().toStdString());
  return out;
}

TEST(QtPanelMenuUiTest, MenuHasTheModelsItemsInOrderAndReportsTheChosenOne) {
  test::qtApplication();
  MenuEvents events;
  std::unique_ptr<QMenu> menu(
      buildQtPanelMenu(events.menu({{"Restore Window"}, {"Save & Quit"}, {"Zoom Window", false}}), nullptr));

  ASSERT_EQ(menu->actions().size(), 3);
  // Titles exactly as given: an ampersand is shown, not taken as a mnemonic.
  EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Restore Window", "Save && Quit", "Zoom Window"}));
  EXPECT_EQ(menu->actions()[1]->iconText(), QString("Save & Quit"));
  EXPECT_TRUE(menu->actions()[0]->isEnabled());
  EXPECT_FALSE(menu->actions()[2]->isEnabled());

  menu->actions()[1]->trigger();
  menu->actions()[0]->trigger();
  EXPECT_EQ(events.told, (std::vector<std::string>{"chose 1", "chose 0"}));
  // The close is told on a later turn: let it come while `events` lives.
  menu.reset();
  QApplication::processEvents();
}

TEST(QtPanelMenuUiTest, TheCloseIsToldOnceAfterTheChoice) {
  test::qtApplication();
  struct Case {
    const char* name;
    bool deleteInsteadOfHiding;
  };
  for (const Case& c : {Case{"hidden", false}, Case{"deleted with its button", true}}) {
    SCOPED_TRACE(c.name);
    MenuEvents events;
    std::unique_ptr<QMenu> menu(buildQtPanelMenu(events.menu({{"Close Window"}, {"Minimize Window"}}), nullptr));
    menu->popup(QPoint(100, 100));
    EXPECT_EQ(events.told, (std::vector<std::string>{"opened"}));
    if (c.deleteInsteadOfHiding) {
      menu.reset();
    } else {
      // Qt hides the menu before it sends the chosen item's action.
      menu->hide();
      menu->actions().at(1)->trigger();
      menu->hide();
    }
    QApplication::processEvents();
    menu.reset();
    QApplication::processEvents();
    if (c.deleteInsteadOfHiding)
      EXPECT_EQ(events.told, (std::vector<std::string>{"opened", "closed"}));
    else
      EXPECT_EQ(events.told, (std::vector<std::string>{"opened", "chose 1", "closed"}));
  }
}

}  // namespace
}  // namespace velkor
