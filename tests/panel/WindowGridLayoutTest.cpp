/*
 * Renders the grid layout from hand-built inputs and compares the resulting node tree with
 * worked-out frames, texts and flags. Inputs come from tiles(), a test then changes the fields it
 * is about, and grid() and child() find the nodes to check. The tests share no state. Vertical
 * positions count up from the bottom: the first row has the highest y, and a scroll offset of 0
 * shows the end of the document.
 */
#include "panel/WindowGridLayout.h"

#include <gtest/gtest.h>

#include <limits>

#include "LayoutFixture.h"

namespace velkor {
namespace {

using test::child;
using test::coldRow;
using test::fakeApp;
using test::windowRow;

// The layouts feature and the "grid" selection are both set, and all windows belong to one
// application, so the tile count equals `count`. A count of 0 gives an empty list, which the size
// test also covers.
PanelLayoutInput tiles(int count, Size screen = {1440, 875}, bool autoSize = false) {
  PanelLayoutInput in;
  in.screen = Rect{{0, 0}, screen};
  in.features.layouts = true;
  in.selectedLayout = "grid";
  in.autoSizeGrid = autoSize;
  auto app = fakeApp(60, "Viewer");
  for (int i = 0; i < count; ++i) in.items.push_back(windowRow(app, "Image " + std::to_string(i)));
  return in;
}

// The reference points into the scene passed in. With a temporary scene it is valid just until the
// end of the full expression, so callers read a field at once or keep the scene in a variable. The
// node is dereferenced unchecked: a scene without a "grid" child must not be passed.
const PanelNode& grid(const PanelScene& scene) { return *child(scene.root, "grid"); }

// A session that stays open keeps the user's scrolling while its session,
// selection and rows are the same; one held with the keyboard never does.
TEST(WindowGridLayout, ScrollAnchorFollowsTheSessionTheSelectionAndTheRows) {
  PanelLayoutInput in = tiles(30);
  in.sessionPersistent = true;
  in.index = 3;
  const auto anchor = grid(WindowGridLayout::render(in)).scrollAnchor;
  // Without this check the equality below would also pass for two absent anchors, and prove
  // nothing.
  ASSERT_TRUE(anchor);
  EXPECT_EQ(grid(WindowGridLayout::render(in)).scrollAnchor, anchor);
  // Each variation is a fresh copy of `in` with one field changed, so a different anchor can come
  // from that field alone.
  PanelLayoutInput moved = in;
  moved.index = 4;
  EXPECT_NE(grid(WindowGridLayout::render(moved)).scrollAnchor, anchor);
  PanelLayoutInput fewer = in;
  fewer.items.pop_back();
  EXPECT_NE(grid(WindowGridLayout::render(fewer)).scrollAnchor, anchor);
  PanelLayoutInput later = in;
  later.sessionID = Uuid::random();
  EXPECT_NE(grid(WindowGridLayout::render(later)).scrollAnchor, anchor);
  PanelLayoutInput held = in;
  held.sessionPersistent = false;
  EXPECT_FALSE(grid(WindowGridLayout::render(held)).scrollAnchor);
}

// Fixed tiles repeat every 190 points across, auto-sized ones every 300: four auto-sized columns
// give 4 × 300 + 24 = 1224. Fractional heights come from the auto-sized rows, which is why heights
// are compared with a tolerance.
TEST(WindowGridLayout, PanelSizes) {
  struct Case {
    int count;
    Size screen;
    bool autoSize;
    int columns;
    double width, height, visible, document;
    bool scroller;
  };
  // Twelve tiles in five columns are 5 × 190 + 24 = 974 wide. Their three rows show 3 × 148 + 16 =
  // 460 points, and 42 more outside the scroll area make the panel 502 high. Thirty tiles need 6 ×
  // 148 = 888, but the panel stops at 875 − 40 = 835, which leaves 793 visible and brings in the
  // scroller. No tiles at all are sized like one tile.
  for (const auto& c : std::vector<Case>{
           {1, {1440, 875}, false, 1, 214, 206, 164, 164, false},
           {0, {1440, 875}, false, 1, 214, 206, 164, 164, false},
           {12, {1440, 875}, false, 5, 974, 502, 460, 460, false},
           {30, {1440, 875}, false, 5, 974, 835, 793, 888, true},
           {7, {800, 875}, false, 3, 594, 502, 460, 460, false},
           // Five columns would be 974 wide, more than the panel's 964.
           {12, {1004, 875}, false, 4, 784, 502, 460, 460, false},
           {12, {1440, 875}, true, 4, 1224, 759.0526315789473, 717.0526315789473, 717.0526315789473, false},
           {2, {1440, 875}, true, 1, 324, 525.3684210526316, 483.3684210526316, 483.3684210526316, false},
       }) {
    auto scene = WindowGridLayout::render(tiles(c.count, c.screen, c.autoSize));
    EXPECT_EQ(WindowGridLayout::grid(c.count, c.screen, c.autoSize).columns, c.columns) << c.count;
    EXPECT_DOUBLE_EQ(scene.size.width, c.width) << c.count;
    EXPECT_NEAR(scene.size.height, c.height, 1e-9) << c.count;
    EXPECT_EQ(grid(scene).frame.origin, (Point{12, 8}));
    EXPECT_NEAR(grid(scene).frame.size.height, c.visible, 1e-9) << c.count;
    // When the rows fit, the document is as high as the visible area rather than the bare rows:
    // 164 for one row, not 148. Tile positions are measured from that height.
    EXPECT_NEAR(grid(scene).documentSize.height, c.document, 1e-9) << c.count;
    EXPECT_EQ(grid(scene).verticalScroller, c.scroller) << c.count;
  }
}

// The column count stays between 1 and 5 and does not exceed the number of tiles, however wide the
// screen. A width that is not a number must also end at one column.
TEST(WindowGridLayout, FixedColumnsOnNarrowAndOddScreens) {
  EXPECT_EQ(WindowGridLayout::grid(7, {100, 800}, false).columns, 1);
  EXPECT_EQ(WindowGridLayout::grid(7, {std::numeric_limits<double>::quiet_NaN(), 800}, false).columns, 1);
  EXPECT_EQ(WindowGridLayout::grid(2, {5000, 800}, false).columns, 2);
  EXPECT_EQ(WindowGridLayout::grid(9, {5000, 800}, false).columns, 5);
  // Too narrow for one column: the panel is W − 40 and still one column.
  auto scene = WindowGridLayout::render(tiles(3, {150, 800}));
  EXPECT_EQ(scene.size.width, 110);
}

// With three columns, tile 4 falls in row 1, column 1: x is 190 and y is 460 − 2 × 148 = 164. The
// 6 points between the 142-high tile and its 148-point row lie above the tile.
TEST(WindowGridLayout, TilesFillRowByRowFromTheTop) {
  auto in = tiles(7, {800, 875});
  in.index = 4;
  auto scene = WindowGridLayout::render(in);
  const auto& t = grid(scene).children;
  ASSERT_EQ(t.size(), 7u);
  const double D = 460;  // three rows of 148 fill less than the 460-point scroll area
  EXPECT_EQ(t[0].frame, (Rect{{0, D - 148}, {184, 142}}));
  EXPECT_EQ(t[4].frame, (Rect{{190, D - 296}, {184, 142}}));
  EXPECT_EQ(t[6].frame, (Rect{{0, D - 444}, {184, 142}}));
  EXPECT_EQ(t[4].background, (Paint{ColorRole::foreground, 0.23}));
  EXPECT_EQ(t[0].background, (Paint{ColorRole::foreground, 0.07}));
  EXPECT_EQ(t[0].cornerRadius, 10);
  EXPECT_EQ(child(t[0], "caption")->frame, (Rect{{8, 7}, {168, 20}}));
  EXPECT_EQ(child(t[0], "message")->frame, (Rect{{12, 59}, {160, 48}}));
}

TEST(WindowGridLayout, ScrollCentresTheSelectedRow) {
  // 100 tiles in 5 columns: 20 rows, document 2960, visible 793.
  for (const auto& [index, y] :
       std::vector<std::pair<int, double>>{{0, 2167},     // clamped to the top: 2960 − 793
                                           {50, 1009.5},  // row 10: 2960 − 148 × 11 − (793 − 148) / 2
                                           {54, 1009.5},  // same row, same offset
                                           {99, 0}}) {    // clamped to the bottom
    auto in = tiles(100);
    in.index = index;
    EXPECT_DOUBLE_EQ(grid(WindowGridLayout::render(in)).scrollOffset.y, y) << index;
  }
  // Selection not shown: as for the first tile.
  auto in = tiles(100);
  // Just the two matches are laid out, and item 5 is not one of them. One row fits the visible
  // area, so there is nothing to scroll and the offset is 0.
  in.searching = true;
  in.searchText = "Image";
  in.searchMatches = {60, 61};
  in.index = 5;
  EXPECT_EQ(grid(WindowGridLayout::render(in)).scrollOffset.y, 0);
}

TEST(WindowGridLayout, MessagesCaptionsAndButtons) {
  auto app = fakeApp(61, "Mail");
  PanelLayoutInput in = tiles(0);
  in.items = {windowRow(app, "Inbox"), windowRow(app, "Draft"), coldRow(app, "Far", 9)};
  in.items[1].minimized = true;
  // One entry per item: false is a current preview, true a remembered one that adds "Last
  // preview", and an empty entry means there is no picture.
  in.windowPreviews = {false, true, std::nullopt};

  struct Case {
    bool enabled, allowed;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{{false, true, "Window thumbnails are turned off in Settings"},
                                         {true, false, "Allow screen recording in Settings to see previews"}}) {
    in.thumbnailsEnabled = c.enabled;
    in.screenCaptureAllowed = c.allowed;
    const auto scene = WindowGridLayout::render(in);
    // Every tile must show the message, including the first two, which have previews: the setting
    // and the permission override them.
    for (const auto& tile : grid(scene).children) EXPECT_EQ(child(tile, "message")->text, c.message);
  }
  in.thumbnailsEnabled = in.screenCaptureAllowed = true;
  in.sessionPersistent = true;
  auto scene = WindowGridLayout::render(in);
  const auto& t = grid(scene).children;
  EXPECT_EQ(child(t[0], "thumbnail")->frame, (Rect{{8, 33}, {168, 100}}));
  EXPECT_EQ(child(t[0], "caption")->text, "Inbox");
  EXPECT_EQ(child(t[1], "caption")->text, "Draft \u00B7 Minimized \u00B7 Last preview");
  EXPECT_EQ(child(t[1], "open")->accessibilityName, "Open Draft, last available preview");
  EXPECT_EQ(child(t[2], "caption")->text, "Far \u00B7 Another desktop");
  EXPECT_EQ(child(t[2], "message")->text, "Preview unavailable");
  EXPECT_TRUE(t[0].thumbnailActions->includeClose);
  EXPECT_TRUE(t[0].hoverEnabled);

  in.sessionPersistent = false;
  // The assignment replaces the scene that `t` refers into, so the loop looks the tiles up again.
  scene = WindowGridLayout::render(in);
  for (const auto& tile : grid(scene).children) {
    EXPECT_EQ(child(tile, "open"), nullptr);
    EXPECT_FALSE(tile.thumbnailActions);
    EXPECT_FALSE(tile.hoverEnabled);
  }
  EXPECT_EQ(grid(scene).children[1].background.alpha, 0.07);
}

TEST(WindowGridLayout, BadgesAtTheTopLeft) {
  auto in = tiles(3);
  in.badges = {std::string("1"), std::nullopt, std::string("3")};
  auto scene = WindowGridLayout::render(in);
  // Badges match items by position. The origin is the badge's lower left corner, so near the top
  // of a 142-high tile its y is 142 − 24 = 118. An empty entry gives no badge node.
  EXPECT_EQ(child(grid(scene).children[0], "badge")->frame.origin, (Point{5, 142 - 24}));
  EXPECT_EQ(child(grid(scene).children[1], "badge"), nullptr);
}

}  // namespace
}  // namespace velkor
