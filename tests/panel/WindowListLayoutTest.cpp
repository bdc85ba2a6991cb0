/*
 * Renders the window list from hand-built inputs and checks panel size, scrolling, row contents
 * and the header line. Inputs start from rows(), are changed field by field, and the scene is read
 * through windowList() and child(). Several tests render the same input repeatedly, so a later
 * step keeps the fields set by earlier ones unless it resets them. As y grows upwards, the first
 * row has the highest y in the document.
 */
#include "panel/WindowListLayout.h"

#include <gtest/gtest.h>

#include "LayoutFixture.h"

namespace velkor {
namespace {

using test::child;
using test::coldRow;
using test::fakeApp;
using test::windowRow;

// The windows belong to one application and the "windows" form is selected with the layouts
// feature on. Tests for other forms overwrite these fields afterwards.
PanelLayoutInput rows(int count, Size screen = {1440, 875}) {
  PanelLayoutInput in;
  in.screen = Rect{{0, 0}, screen};
  in.features.layouts = true;
  in.selectedLayout = "windows";
  auto app = fakeApp(40, "Terminal");
  for (int i = 0; i < count; ++i) in.items.push_back(windowRow(app, "Shell " + std::to_string(i)));
  return in;
}

// Returns a reference into the given scene, so it must not outlive that scene. It expects a "list"
// node to exist, which holds even when no row matches.
const PanelNode& windowList(const PanelScene& scene) { return *child(scene.root, "list"); }

TEST(WindowListLayout, HeightsAndScrollerOnAnEightHundredSeventyFiveFrame) {
  struct Case {
    int rows;
    double height, visible, document;
    bool scroller;
  };
  // Rows repeat every 54 points. The visible area is the rows plus 16, and the panel adds 44: one
  // row gives 54 + 16 = 70...
  for (const auto& c : std::vector<Case>{{1, 130, 86, 86, false},
                                         {0, 130, 86, 86, false},
                                         {14, 816, 772, 772, false},  // 14 × 54 + 60
                                         {15, 835, 791, 810, true},   // capped at 875 − 40
                                         {20, 835, 791, 1080, true}}) {
    // One row needs 54 + 60 = 114 points and an empty list less, but the panel is at least 130
    // high, which leaves 86 visible. Fifteen rows would need 870, more than the limit of 835, so
    // the 810-point document scrolls in 791.
    auto scene = WindowListLayout::render(rows(c.rows));
    EXPECT_EQ(scene.size, (Size{560, c.height})) << c.rows;
    EXPECT_EQ(windowList(scene).frame, (Rect{{10, 8}, {540, c.visible}})) << c.rows;
    EXPECT_EQ(windowList(scene).documentSize, (Size{540, c.document})) << c.rows;
    EXPECT_EQ(windowList(scene).verticalScroller, c.scroller) << c.rows;
  }
  // One row sits at the top of the scroll area.
  auto scene = WindowListLayout::render(rows(1));
  EXPECT_EQ(windowList(scene).children[0].frame, (Rect{{0, 86 - 54}, {540, 51}}));
  EXPECT_EQ(scene.cornerRadius, 18);
  EXPECT_FALSE(scene.notch);
}

// Twenty rows make a 1080-point document with 791 visible, so the offset ranges from 0 to 289. Row
// 9 is centred at 1080 − 10 × 54 − (791 − 54) / 2 = 171.5. Row 0 would need 657.5 and is clamped
// to 289; row 19 would need a negative offset and is clamped to 0.
TEST(WindowListLayout, ScrollCentresTheSelection) {
  for (const auto& [index, y] : std::vector<std::pair<int, double>>{{0, 289}, {19, 0}, {9, 171.5}}) {
    auto in = rows(20);
    in.index = index;
    EXPECT_DOUBLE_EQ(windowList(WindowListLayout::render(in)).scrollOffset.y, y) << index;
  }
  // A selection that is not shown scrolls as for the first row; nothing is highlighted.
  auto in = rows(20);
  in.searching = true;
  in.searchText = "Shell";
  in.searchMatches = {3, 4, 5};
  in.index = 0;
  auto scene = WindowListLayout::render(in);
  EXPECT_EQ(windowList(scene).children.size(), 3u);
  // Item 0 is selected but filtered out. No shown row may take over the highlight, even though the
  // scrolling treats the first one as selected.
  for (const auto& row : windowList(scene).children) EXPECT_EQ(row.background, Paint{});
  EXPECT_EQ(windowList(scene).scrollOffset.y, 0);
}

TEST(WindowListLayout, FormsAndWidths) {
  struct Case {
    std::string layout;
    bool layouts;
    double screenWidth, width;
    bool left;
  };
  // The sidebar is 360 wide and left aligned, but it applies just while the layouts feature is on;
  // otherwise the ordinary list is used. That list is 560 wide, or the screen width less 40 if
  // that is smaller: 500 gives 460.
  for (const auto& c : std::vector<Case>{{"sidebar", true, 1000, 360, true},
                                         {"windows", true, 500, 460, false},
                                         {"windows", true, 1440, 560, false},
                                         {"sidebar", false, 1000, 560, false}}) {
    auto in = rows(3, {c.screenWidth, 875});
    in.selectedLayout = c.layout;
    in.features.layouts = c.layouts;
    auto scene = WindowListLayout::render(in);
    EXPECT_EQ(scene.size.width, c.width) << c.layout << " " << c.screenWidth;
    EXPECT_EQ(scene.leftAligned, c.left);
    EXPECT_EQ(child(windowList(scene).children[0], "title")->frame.size.width, c.width - 110);
  }
}

TEST(WindowListLayout, RowContents) {
  auto hidden = fakeApp(50, "Notes", true);
  PanelLayoutInput in = rows(0);
  // The states overlap on purpose to fix which one is named. Another desktop wins over minimized,
  // and minimized wins over hidden: row 2 has all three and shows "Another desktop". An
  // application without a name is shown as "Application".
  in.items = {windowRow(hidden, "Plain"), windowRow(hidden, "Min"), coldRow(hidden, "Far", 7),
              windowRow(fakeApp(51, std::nullopt), "Nameless")};
  in.items[1].minimized = true;
  in.items[2].minimized = true;
  in.index = 1;
  // Two badges for four rows: rows past the end of the list get no badge, and reading them must
  // not fail.
  in.badges = {std::string("1"), std::string("2")};
  auto scene = WindowListLayout::render(in);
  const auto& r = windowList(scene).children;
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(child(r[0], "detail")->text, "Notes \u00B7 Hidden");
  EXPECT_EQ(child(r[1], "detail")->text, "Notes \u00B7 Minimized");
  EXPECT_EQ(child(r[2], "detail")->text, "Notes \u00B7 Another desktop");
  EXPECT_EQ(child(r[3], "detail")->text, "Application");
  EXPECT_EQ(child(r[0], "icon")->frame, (Rect{{8, 7}, {38, 38}}));
  EXPECT_EQ(child(r[0], "title")->frame, (Rect{{56, 26}, {450, 19}}));
  EXPECT_EQ(child(r[0], "title")->textStyle.truncation, Truncation::middle);
  EXPECT_EQ(child(r[0], "detail")->frame, (Rect{{56, 7}, {450, 17}}));
  EXPECT_EQ(r[1].background, (Paint{ColorRole::foreground, 0.22}));
  EXPECT_EQ(r[0].background, Paint{});
  EXPECT_EQ(child(r[1], "badge")->frame.origin, (Point{514, 16}));
  EXPECT_EQ(child(r[2], "badge"), nullptr);
  EXPECT_EQ(child(r[0], "open"), nullptr);
  EXPECT_FALSE(r[0].hoverEnabled);

  in.sessionPersistent = true;
  scene = WindowListLayout::render(in);
  const auto* open = child(windowList(scene).children[2], "open");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->accessibilityName, "Open Far");
  // The tag is the row's index in `items`, which ties the button to its window.
  EXPECT_EQ(open->button->tag, 2);
  EXPECT_TRUE(open->button->contextMenu->includeWindow);
  EXPECT_TRUE(windowList(scene).children[2].hoverEnabled);
}

TEST(WindowListLayout, HeaderLines) {
  auto in = rows(2);
  in.filterUnknownCount = 2;
  auto scene = WindowListLayout::render(in);
  const auto* header = child(scene.root, "header");
  EXPECT_EQ(header->text, "Windows  \u00B7  / Search  \u00B7  \u232B Close  \u00B7  2 could not be checked");
  EXPECT_EQ(header->frame, (Rect{{18, scene.size.height - 32}, {524, 20}}));

  in.features.search = true;
  in.typeToSearch = true;
  in.filterUnknownCount = 0;
  EXPECT_EQ(child(WindowListLayout::render(in).root, "header")->text,
            "Windows  \u00B7  Type to search \u00B7 / Shortcuts  \u00B7  \u232B Close");

  // Loading replaces the whole header, so the four unchecked windows are not mentioned until
  // `windowsLoaded` is true. Both this flag and the unfinished load are needed for the loading
  // text.
  in.partialFilteredVisible = true;
  in.windowsLoaded = false;
  in.filterUnknownCount = 4;
  EXPECT_EQ(child(WindowListLayout::render(in).root, "header")->text, "Loading more windows\u2026");
  in.windowsLoaded = true;
  // `rfind` with start position 0 can match just at the beginning, so this checks the prefix and
  // leaves the rest of the line open.
  EXPECT_EQ(child(WindowListLayout::render(in).root, "header")->text.rfind("Windows", 0), 0u);

  in.searching = true;
  in.searchText = "  ";
  in.searchMatched = true;
  scene = WindowListLayout::render(in);
  EXPECT_EQ(child(scene.root, "header")->text, "Search:   ");
  EXPECT_EQ(windowList(scene).children.size(), 2u);  // a blank query shows everything

  in.searchText = "nothing";
  in.searchMatches = {};
  in.searchMatched = false;
  scene = WindowListLayout::render(in);
  EXPECT_EQ(child(scene.root, "header")->text, "Search: nothing  \u2014 no matches");
  // An empty result keeps the minimum height, the same 130 points as a single row.
  EXPECT_EQ(scene.size.height, 130);
  EXPECT_TRUE(windowList(scene).children.empty());
}

TEST(WindowListLayout, GroupControlsNarrowTheHeader) {
  auto in = rows(2);
  in.sessionPersistent = true;
  in.features.groups = true;
  auto scene = WindowListLayout::render(in);
  const double h = scene.size.height;
  EXPECT_EQ(child(scene.root, "saveGroup")->frame, (Rect{{560 - 164, h - 33}, {78, 20}}));
  EXPECT_EQ(child(scene.root, "restoreGroup")->frame, (Rect{{560 - 86, h - 33}, {72, 20}}));
  // The header starts at 18 and is now 369 wide, so it ends at 387, 9 points before the save
  // button at 560 − 164 = 396. The two buttons touch: 396 + 78 = 474 = 560 − 86.
  EXPECT_EQ(child(scene.root, "header")->frame.size.width, 560 - 36 - 155);
}

}  // namespace
}  // namespace velkor
