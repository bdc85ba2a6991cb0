#include "panel/CombinedSearchLayout.h"

#include <gtest/gtest.h>

#include "LayoutFixture.h"
#include "LayoutTabs.h"
#include "panel/PanelLayouts.h"

namespace velkor {
namespace {

using test::child;
using test::fakeApp;
using test::tabRow;
using test::windowRow;

PanelLayoutInput combined(int windowRows, int tabRows) {
  PanelLayoutInput in;
  in.screen = Rect{{0, 0}, {1440, 875}};
  in.searching = true;
  in.combinedSearchVisible = true;
  in.searchText = "ex";
  auto app = fakeApp(70, "Editor");
  for (int i = 0; i < windowRows; ++i) {
    in.items.push_back(windowRow(app, "Doc " + std::to_string(i)));
    in.combinedRows.push_back(SwitcherSearchWindow{i});
  }
  for (int i = 0; i < tabRows; ++i) in.combinedRows.push_back(tabRow(i, "Tab " + std::to_string(i)));
  in.combinedSelected = 0;
  return in;
}

const PanelNode& list(const PanelScene& scene) { return *child(scene.root, "list"); }

TEST(CombinedSearchLayout, PanelSizes) {
  struct Case {
    Size screen;
    int rows;
    Size panel;
  };
  for (const auto& c : std::vector<Case>{{{1440, 875}, 0, {600, 98}},
                                         {{1440, 875}, 1, {600, 98}},
                                         {{1440, 875}, 20, {600, 434}},
                                         {{250, 875}, 3, {220, 194}},
                                         {{640, 875}, 3, {600, 194}},
                                         {{500, 120}, 8, {460, 100}},
                                         {{500, 300}, 8, {460, 260}}})
    EXPECT_EQ(CombinedSearchLayout::panelSize(Rect{{0, 0}, c.screen}, c.rows), c.panel)
        << c.screen.width << "x" << c.screen.height << " " << c.rows;
}

TEST(CombinedSearchLayout, NoRows) {
  auto in = combined(0, 0);
  in.items = {windowRow(fakeApp(1, "A"), "a")};
  in.searchMatched = false;
  auto scene = CombinedSearchLayout::render(in);
  EXPECT_EQ(scene.size, (Size{600, 98}));
  EXPECT_EQ(list(scene).documentSize, (Size{580, 52}));
  EXPECT_TRUE(list(scene).children.empty());
  EXPECT_EQ(child(scene.root, "header")->text, "Search: ex  \u2014 no matches");
  EXPECT_EQ(child(scene.root, "header")->frame, (Rect{{20, 69}, {560, 20}}));
}

TEST(CombinedSearchLayout, TwentyRowsScrollTheSelectionToTheMiddle) {
  auto in = combined(10, 10);
  for (const auto& [selected, y] : std::vector<std::pair<int, double>>{{0, 572}, {10, 262}, {19, 0}}) {
    in.combinedSelected = selected;
    auto scene = CombinedSearchLayout::render(in);
    EXPECT_EQ(list(scene).frame, (Rect{{10, 8}, {580, 388}}));
    EXPECT_EQ(list(scene).documentSize.height, 960);
    EXPECT_DOUBLE_EQ(list(scene).scrollOffset.y, y) << selected;
  }
}

TEST(CombinedSearchLayout, RowContents) {
  auto in = combined(1, 2);
  std::get<TabInfo>(in.combinedRows[2]).title = "";
  in.combinedRows.insert(in.combinedRows.begin() + 1, SwitcherSearchWindow{7});  // stale: slot stays empty
  in.items[0] = windowRow(fakeApp(70, std::nullopt), "Doc 0");
  in.combinedSelected = 2;
  in.badges = {
      std::string("\u2325"
                  "1")};
  auto scene = CombinedSearchLayout::render(in);
  const auto& rows = list(scene).children;
  ASSERT_EQ(rows.size(), 3u);
  // Four rows: panel 242, scroll view 196 > 4 × 48, so the document is 196.
  EXPECT_EQ(scene.size.height, 242);
  EXPECT_EQ(rows[0].frame, (Rect{{0, 196 - 48}, {580, 46}}));
  EXPECT_EQ(rows[1].tag, 2);
  EXPECT_EQ(rows[1].frame, (Rect{{0, 196 - 144}, {580, 46}}));
  EXPECT_EQ(child(rows[0], "subtitle")->text, "Window");
  EXPECT_EQ(child(rows[0], "title")->frame, (Rect{{51, 24}, {490, 18}}));
  EXPECT_EQ(child(rows[0], "subtitle")->textStyle.truncation, Truncation::middle);
  EXPECT_EQ(child(rows[0], "badge")->frame.origin, (Point{554, 13}));
  EXPECT_EQ(child(rows[1], "title")->text, "Tab 0");
  EXPECT_EQ(child(rows[1], "subtitle")->text, "Browser \u00B7 https://example.org/0");
  EXPECT_EQ(child(rows[1], "icon")->image->pid, 300);
  EXPECT_EQ(child(rows[2], "title")->text, "https://example.org/1");
  EXPECT_EQ(child(rows[2], "subtitle")->text, "Browser \u00B7 https://example.org/1");
  EXPECT_EQ(rows[1].background, (Paint{ColorRole::foreground, 0.2}));
  EXPECT_EQ(rows[0].background, Paint{});
  EXPECT_FALSE(rows[0].hoverEnabled);
  EXPECT_EQ(child(rows[0], "open"), nullptr);

  in.sessionPersistent = true;
  in.sessionID = Uuid::random();
  scene = CombinedSearchLayout::render(in);
  const auto* windowOpen = child(list(scene).children[0], "open");
  ASSERT_NE(windowOpen, nullptr);
  EXPECT_EQ(windowOpen->button->action, ButtonAction::clickCombinedSearch);
  EXPECT_EQ(windowOpen->button->session, in.sessionID);
  EXPECT_TRUE(windowOpen->button->boundItem);
  EXPECT_EQ(*windowOpen->button->result, SwitcherSearchResult{SwitcherSearchWindow{0}});
  const auto* tabOpen = child(list(scene).children[2], "open");
  EXPECT_FALSE(tabOpen->button->boundItem);
  EXPECT_EQ(tabOpen->accessibilityName, "Open https://example.org/1");
}

TEST(PanelLayouts, LayoutChoice) {
  auto in = combined(2, 1);
  EXPECT_EQ(PanelLayouts::choose(in), PanelLayouts::Choice::combinedSearch);
  in.combinedSearchVisible = false;
  in.selectedLayout = "grid";
  EXPECT_EQ(PanelLayouts::choose(in), PanelLayouts::Choice::applications);  // layouts feature off
  in.features.layouts = true;
  EXPECT_EQ(PanelLayouts::choose(in), PanelLayouts::Choice::windowGrid);
  in.selectedLayout = "sidebar";
  EXPECT_EQ(PanelLayouts::choose(in), PanelLayouts::Choice::windowList);
  in.selectedLayout = "appsOnly";
  EXPECT_EQ(PanelLayouts::choose(in), PanelLayouts::Choice::applications);
  in.index = 5;
  EXPECT_FALSE(PanelLayouts::render(in));
  in.index = 0;
  EXPECT_TRUE(PanelLayouts::render(in));
}

}  // namespace
}  // namespace velkor
