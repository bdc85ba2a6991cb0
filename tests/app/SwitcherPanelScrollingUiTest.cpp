// A long list in the program's panel: the rows far outside the view get no
// widgets, so a panel of hundreds of windows costs what its visible rows cost;
// scrolling the list makes the rows it brings into view, and a later render
// that moves the selection there shows them too.
#include <QScrollBar>

#include <algorithm>
#include <set>

#include "ProgramPanelRigSupport.h"
#include "core/Switcher.h"
#include "panel/qt/HoverCell.h"
#include "panel/qt/PanelWindow.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "panel/qt/SceneScrollArea.h"
#include "settings/UserDefaultsKeys.h"
#include "support/QtTestApplication.h"

namespace velkor::testing {
namespace {

constexpr int windowCount = 80;

// One application with many windows on one display, the window list shown.
nlohmann::json longListScenario() {
  nlohmann::json windows = nlohmann::json::array();
  for (int i = 0; i < windowCount; ++i)
    windows.push_back({{"id", 2000 + i},
                       {"pid", 201},
                       {"title", "page " + std::to_string(i)},
                       {"spaces", {1}},
                       {"frame", {10 + i, 40 + i, 500, 400}}});
  windows.push_back({{"id", 3000}, {"pid", 202}, {"title", "front"}, {"spaces", {1}}, {"frame", {5, 5, 300, 200}}});
  return {{"displays",
           {{{"id", 1}, {"identifier", "D1"}, {"bounds", {0, 0, 1440, 900}}, {"spaces", {{{"id", 1}, {"type", 0}}}}}}},
          {"frontmost", 202},
          {"applications",
           {{{"pid", 201}, {"bundleId", "local.test.reader"}, {"name", "Reader"}, {"executable", "/usr/bin/reader"}},
            {{"pid", 202}, {"bundleId", "local.test.shell"}, {"name", "Shell"}, {"executable", "/usr/bin/shell"}}}},
          {"windows", windows}};
}

struct ListRig {
  ListRig() : rig(longListScenario(), {"window-actions", "menu-switcher", "layouts"}) {
    test::qtApplication();
    rig.preferences.set(SettingsKey::switcherLayout, PreferenceValue(std::string("windows")));
    rig.begin();
    rig.run(0.5);
    rig.qtPanel().flushPendingDraw();
  }

  SceneScrollArea* list() const {
    QWidget* content = rig.qtPanel().panel() ? rig.qtPanel().panel()->content() : nullptr;
    if (!content) return nullptr;
    for (auto* area : content->findChildren<SceneScrollArea*>())
      if (area->property("part").toString() == "list") return area;
    return nullptr;
  }

  // The rows that have widgets, by row index.
  std::set<int> madeRows() const {
    std::set<int> rows;
    if (SceneScrollArea* area = list())
      for (auto* cell : area->widget()->findChildren<HoverCell*>(Qt::FindDirectChildrenOnly))
        if (cell->property("part").toString() == "row") rows.insert(cell->property("tag").toInt());
    return rows;
  }

  // The rows the list shows at its scroll position.
  std::set<int> shownRows() const {
    std::set<int> rows;
    if (SceneScrollArea* area = list()) {
      const QRect shown = area->shownRect();
      for (auto* cell : area->widget()->findChildren<HoverCell*>(Qt::FindDirectChildrenOnly))
        if (cell->isVisible() && cell->geometry().intersects(shown)) rows.insert(cell->property("tag").toInt());
    }
    return rows;
  }

  // How many rows fit in the list's height.
  size_t rowsInView() const { return static_cast<size_t>(list()->height() / 54 + 1); }

  ProgramPanelRig rig;
};

TEST(SwitcherPanelScrollingUiTest, OnlyRowsNearTheViewHaveWidgetsAndScrollingMakesTheRest) {
  ListRig list;
  ASSERT_TRUE(list.rig.switcher->session().windowsLoaded);
  const auto& items = list.rig.switcher->session().items;
  ASSERT_GE(items.size(), static_cast<size_t>(windowCount));
  SceneScrollArea* area = list.list();
  ASSERT_NE(area, nullptr);

  // The selected row and its neighbours in view; nothing near the far end.
  const std::set<int> made = list.madeRows();
  EXPECT_TRUE(made.count(list.rig.switcher->session().index)) << "the selected row has no widget";
  EXPECT_LE(made.size(), list.rowsInView() * 2) << "rows far outside the view were made";
  EXPECT_GE(list.shownRows().size(), list.rowsInView() - 1) << "the view has gaps";
  const int last = static_cast<int>(items.size()) - 1;
  EXPECT_FALSE(made.count(last));

  // Scrolled by hand to the end: the last rows are made and shown, each
  // with its title; those far above are let go.
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  const std::set<int> atEnd = list.madeRows();
  EXPECT_TRUE(atEnd.count(last)) << "the row scrolled to has no widget";
  EXPECT_GE(list.shownRows().size(), list.rowsInView() - 1) << "the view has gaps after the scroll";
  EXPECT_LE(atEnd.size(), list.rowsInView() * 2);
  EXPECT_FALSE(atEnd.count(list.rig.switcher->session().index));
  for (auto* cell : area->widget()->findChildren<HoverCell*>(Qt::FindDirectChildrenOnly)) {
    const int row = cell->property("tag").toInt();
    std::vector<std::string> texts;
    for (const auto& item : cell->paintItems()) texts.push_back(item.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), items[static_cast<size_t>(row)].title), texts.end())
        << "row " << row << " shows another title";
  }

  // Back to the top by hand, then the selection moved by the keyboard to the
  // last row: the render scrolls there and shows it.
  area->verticalScrollBar()->setValue(0);
  EXPECT_TRUE(list.madeRows().count(0));
  list.rig.select(items.back().serverWindowID.value_or(0));
  list.rig.run(0.5);
  list.rig.qtPanel().flushPendingDraw();
  ASSERT_EQ(list.rig.switcher->session().index, last);
  EXPECT_TRUE(list.shownRows().count(last)) << "the selected row is not in view";
}

TEST(SwitcherPanelScrollingUiTest, AtRestTheListLetsGoOfItsUnmadeRowsAndTheNextSessionScrollsToThemAgain) {
  ListRig list;
  SceneScrollArea* area = list.list();
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(area->buildsMore()) << "the far rows wait for a scroll";
  QtSwitcherPanel& panel = list.rig.qtPanel();

  panel.releaseRestingScrollContent();
  EXPECT_TRUE(area->buildsMore()) << "kept while the panel shows";

  panel.orderOutPanel();
  list.rig.run(0.5);
  panel.releaseRestingScrollContent();
  EXPECT_FALSE(area->buildsMore()) << "the rows' nodes are kept at rest";

  // The next session's render: scrolling to the end makes the last rows.
  list.rig.switcher->render();
  list.rig.run(0.5);
  panel.flushPendingDraw();
  ASSERT_TRUE(panel.panel() && panel.panel()->panelVisible());
  area = list.list();
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(area->buildsMore());
  const int last = static_cast<int>(list.rig.switcher->session().items.size()) - 1;
  EXPECT_FALSE(list.madeRows().count(last));
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  EXPECT_TRUE(list.madeRows().count(last)) << "the row scrolled to has no widget";
  EXPECT_GE(list.shownRows().size(), list.rowsInView() - 1) << "the view has gaps after the scroll";
}

}  // namespace
}  // namespace velkor::testing
