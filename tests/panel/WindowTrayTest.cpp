/*
 * Renders the applications panel with one application expanded and checks the tray that shows its
 * windows and browser tabs as tiles. The input decides first whether there is a tray at all, then
 * which tiles it holds, where it sits under its application's cell and how far it is scrolled.
 * Most of this goes through ApplicationsLayout::render, whose result is optional and must hold a
 * scene before it is dereferenced; the placement arithmetic is also called directly. The expected
 * tags and indexes refer to positions in `items`, not to positions in the tray.
 */
#include "panel/WindowTray.h"

#include <gtest/gtest.h>

#include "LayoutFixture.h"
#include "LayoutTabs.h"
#include "panel/ApplicationsLayout.h"

namespace velkor {
namespace {

using test::child;
using test::fakeApp;
using test::tabSelection;
using test::windowRow;

// An editor (pid 200) with `windows` windows, selected and expanded, after an
// unrelated application.
PanelLayoutInput expanded(int windows) {
  // The unrelated application takes item 0, so "Doc i" is item i + 1. The tests below rely on this
  // shift when they set `index`, `searchMatches` or `windowPreviews`.
  PanelLayoutInput in;
  in.screen = Rect{{0, 0}, {1440, 875}};
  in.items.push_back(windowRow(fakeApp(100, "Other"), "Other window"));
  auto editor = fakeApp(200, "Editor");
  for (int i = 0; i < windows; ++i) in.items.push_back(windowRow(editor, "Doc " + std::to_string(i)));
  in.index = 1;
  in.expandedPID = 200;
  return in;
}

// Returns null when the scene has no tray, which several tests expect. Otherwise the pointer leads
// into the given scene and must not be kept after it is gone or replaced.
const PanelNode* tray(const PanelScene& scene) { return child(scene.root, "tray"); }

// A single window gets no tray, two are enough. The tray also needs the expanded process to be the
// selected one: with 100 expanded and an editor window selected, nothing is shown.
TEST(WindowTray, WindowCountThresholds) {
  auto one = expanded(1);
  EXPECT_EQ(tray(*ApplicationsLayout::render(one)), nullptr);
  auto two = expanded(2);
  auto scene = ApplicationsLayout::render(two);
  ASSERT_NE(tray(*scene), nullptr);
  EXPECT_EQ(tray(*scene)->children.size(), 2u);
  // Not expanded: no tray.
  two.expandedPID = 100;
  EXPECT_EQ(tray(*ApplicationsLayout::render(two)), nullptr);
}

// The threshold of two does not apply to the matches: an application with three windows keeps its
// tray when the search leaves one. The tile's tag stays 3, the item index, although it is the
// first tile.
TEST(WindowTray, OneSearchMatchOfASeveralWindowApplication) {
  auto in = expanded(3);
  in.searching = true;
  in.searchText = "Doc 2";
  in.searchMatches = {3};
  in.index = 3;
  auto scene = ApplicationsLayout::render(in);
  ASSERT_NE(tray(*scene), nullptr);
  ASSERT_EQ(tray(*scene)->children.size(), 1u);
  EXPECT_EQ(tray(*scene)->children[0].tag, 3);
}

TEST(WindowTray, BrowserTabsOnlyWithTwoOrMoreAndNotWhileSearching) {
  PanelLayoutInput in;
  in.items = {windowRow(fakeApp(300, "Browser"), "Main")};
  in.expandedPID = 300;
  for (int i = 0; i < 5; ++i) in.selectedProcessTabs.push_back(test::tabRow(i, "Tab " + std::to_string(i)));
  auto scene = ApplicationsLayout::render(in);
  ASSERT_NE(tray(*scene), nullptr);
  EXPECT_EQ(tray(*scene)->children.size(), 5u);
  // The browser's single window adds no tile of its own here, so five tabs make exactly five
  // tiles.
  for (const auto& tile : tray(*scene)->children) EXPECT_EQ(tile.part, "tabTile");

  in.selectedProcessTabs.resize(1);
  EXPECT_EQ(tray(*ApplicationsLayout::render(in)), nullptr);

  in.selectedProcessTabs = {test::tabRow(1, "a"), test::tabRow(2, "b")};
  // There are two tabs again, enough for a tray, so the search alone must be what removes it.
  in.searching = true;
  in.searchText = "Main";
  in.searchMatches = {0};
  EXPECT_EQ(tray(*ApplicationsLayout::render(in)), nullptr);
}

TEST(WindowTray, ThreeTilesUnderTheFirstCellOfAWidePanel) {
  PanelLayoutInput in;
  in.screen = Rect{{0, 0}, {1440, 875}};
  auto editor = fakeApp(200, "Editor");
  for (int i = 0; i < 3; ++i) in.items.push_back(windowRow(editor, "Doc"));
  // Eight items make six cells, because the editor's three windows share one. That gives the width
  // of 6 × 138 + 24 = 852.
  for (int i = 0; i < 5; ++i) in.items.push_back(windowRow(fakeApp(300 + i, "X"), "x"));
  in.expandedPID = 200;
  auto scene = ApplicationsLayout::render(in);
  ASSERT_TRUE(scene);
  const auto* t = tray(*scene);
  ASSERT_NE(t, nullptr);
  // Centred under the first cell the tray would start at 12 + 69 − 285 = −204, so it is moved to
  // the left margin of 12. Three tiles of 190 fill 570 points, which equals the document width, so
  // nothing scrolls.
  EXPECT_EQ(t->frame, (Rect{{12, 9}, {570, 132}}));
  EXPECT_EQ(t->documentSize, (Size{570, 132}));
  // At the left margin the notch goes to the panel's edge; on the right it extends 8 points past
  // the tray.
  EXPECT_EQ(scene->notch->trayLeft, 0);
  EXPECT_EQ(scene->notch->trayRight, 12 + 570 + 8);
  EXPECT_EQ(scene->size.width, 6 * 138 + 24);
}

TEST(WindowTray, PlacementAndNotchEdges) {
  struct Case {
    double pitch;
    int cell;
    double stripOffset, panelWidth, trayWidth;
    double x, left, right;
  };
  for (const auto& c : std::vector<Case>{
           {138, 0, 0, 714, 380, 12, 0, 400},           // pulled to the left margin
           {138, 2, 0, 714, 380, 167, 159, 555},        // centred: 69 + 276 + 12 − 190
           {138, 4, 0, 714, 380, 322, 314, 714},        // pushed to the right margin, flush right
           {138, 4, 0, 714, 380.4, 321.6, 313.6, 714},  // within 0.5 of the right margin: flush
           {138, 3, 0, 400, 600, -212, 0, 400},         // too wide: the right limit wins
       }) {
    const double x = WindowTray::trayX(c.pitch, c.cell, c.stripOffset, c.panelWidth, c.trayWidth);
    EXPECT_DOUBLE_EQ(x, c.x);
    // Away from the margins the notch is 8 points wider than the tray on each side: x = 167 with
    // width 380 gives 159 and 555. At a margin that side snaps to 0 or to the panel width. The
    // height is passed through unchanged.
    const auto notch = WindowTray::notch(x, c.trayWidth, c.panelWidth, 150);
    EXPECT_DOUBLE_EQ(notch.trayLeft, c.left);
    EXPECT_DOUBLE_EQ(notch.trayRight, c.right);
    EXPECT_EQ(notch.trayHeight, 150);
  }
}

TEST(WindowTray, HighlightFollowsWindowOrTabSelection) {
  auto in = expanded(3);
  in.index = 2;
  in.items[1].app = in.items[2].app;
  auto editorTabs = std::vector<TabInfo>{test::tabRow(1, "One"), test::tabRow(2, "Two")};
  in.selectedProcessTabs = editorTabs;
  auto scene = ApplicationsLayout::render(in);
  const auto& tiles = tray(*scene)->children;
  // Three windows come first, then the two tabs, so tabs 1 and 2 are tiles 3 and 4. The selected
  // item 2 is tile 1.
  ASSERT_EQ(tiles.size(), 5u);
  EXPECT_EQ(tiles[0].background, (Paint{ColorRole::foreground, 0.08}));
  EXPECT_EQ(tiles[1].background, (Paint{ColorRole::foreground, 0.23}));
  EXPECT_EQ(tiles[2].background.alpha, 0.08);
  EXPECT_EQ(tiles[3].background.alpha, 0.08);

  // A selected tab takes the highlight from the window tile although `index` still names that
  // window, so two tiles are never marked at once in this scene.
  in.selectedBrowserTab = tabSelection(2);
  scene = ApplicationsLayout::render(in);
  // The old `tiles` reference led into the scene that was just replaced, so the tiles are fetched
  // anew.
  const auto& again = tray(*scene)->children;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(again[static_cast<size_t>(i)].background.alpha, 0.08) << i;
  EXPECT_EQ(again[4].background.alpha, 0.23);
  EXPECT_EQ(again[3].background.alpha, 0.08);
}

TEST(WindowTray, ThumbnailMessagesAndTitles) {
  auto in = expanded(2);
  in.items[2].minimized = true;
  in.windowPreviews = {std::nullopt, std::nullopt, true};  // row 2: a remembered preview
  in.sessionPersistent = true;

  struct Case {
    bool enabled, allowed;
    std::string message;
  };
  // With both switches off the message about the setting wins. The last row must stay last: it
  // leaves both switches on, and the checks after the loop need that to get a thumbnail.
  for (const auto& c : std::vector<Case>{{false, true, "Window thumbnails are turned off in Settings"},
                                         {false, false, "Window thumbnails are turned off in Settings"},
                                         {true, false, "Allow screen recording in Settings to see previews"},
                                         {true, true, "Preview unavailable"}}) {
    in.thumbnailsEnabled = c.enabled;
    in.screenCaptureAllowed = c.allowed;
    auto scene = ApplicationsLayout::render(in);
    const auto& first = tray(*scene)->children[0];
    const auto* message = child(first, "message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text, c.message);
    // The message is centred over the thumbnail area, which starts at 30 and is 94 high: 30 + (94
    // − 45) / 2 = 54.5.
    EXPECT_EQ(message->frame, (Rect{{12, 54.5}, {160, 45}}));
  }
  auto scene = ApplicationsLayout::render(in);
  const auto& minimized = tray(*scene)->children[1];
  const auto* thumb = child(minimized, "thumbnail");
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->frame, (Rect{{8, 30}, {168, 94}}));
  EXPECT_TRUE(thumb->image->lastPreview);
  EXPECT_EQ(child(minimized, "title")->text, "Doc 1 \u00B7 Minimized \u00B7 Last preview");
  EXPECT_EQ(child(minimized, "title")->frame, (Rect{{10, 10}, {164, 18}}));
  EXPECT_EQ(child(minimized, "title")->textStyle.truncation, Truncation::middle);
  EXPECT_EQ(child(minimized, "open")->accessibilityName, "Open Doc 1, last available preview");
  EXPECT_EQ(child(minimized, "close")->accessibilityName, "Close Doc 1");
  EXPECT_EQ(child(minimized, "close")->frame, (Rect{{156, 104}, {22, 22}}));
  // This is the item index of "Doc 1", not its tray position, which is 1. Closing has its own
  // button on the tile, so the thumbnail actions leave it out.
  EXPECT_EQ(minimized.thumbnailActions->index, 2);
  EXPECT_FALSE(minimized.thumbnailActions->includeClose);
}

TEST(WindowTray, TabTilesPreviewCaptionsAndIcon) {
  PanelLayoutInput in;
  in.items = {windowRow(fakeApp(300, "Browser"), "Main")};
  in.expandedPID = 300;
  in.sessionPersistent = true;
  // This tab has neither a title nor a preview. Its address then stands in for the title, also in
  // the accessibility name, and the browser's icon takes the place of a picture. The other three
  // tabs differ in their preview source, which selects the caption.
  auto none = test::tabRow(1, "");
  auto live = test::tabRow(2, "Live");
  live.preview = TabPreviewSource::tabCapture;
  auto recent = test::tabRow(3, "Recent");
  recent.preview = TabPreviewSource::recentCapture;
  auto window = test::tabRow(4, "Window");
  window.preview = TabPreviewSource::windowThumbnail;
  in.selectedProcessTabs = {none, live, recent, window};
  auto scene = ApplicationsLayout::render(in);
  const auto& tiles = tray(*scene)->children;
  ASSERT_EQ(tiles.size(), 4u);
  const auto* icon = child(tiles[0], "icon");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->frame, (Rect{{(184 - 56) / 2.0, 19 + 35}, {56, 56}}));
  EXPECT_EQ(icon->image->pid, 300);
  EXPECT_EQ(child(tiles[0], "title")->text, "https://example.org/1");
  EXPECT_EQ(child(tiles[0], "open")->accessibilityName, "Open browser tab https://example.org/1");
  EXPECT_EQ(child(tiles[0], "open")->button->action, ButtonAction::clickBrowserTray);
  EXPECT_EQ(child(tiles[1], "caption")->text, "Tab preview");
  EXPECT_EQ(child(tiles[2], "caption")->text, "Recent snapshot");
  EXPECT_EQ(child(tiles[3], "caption")->text, "Window preview");
  EXPECT_EQ(child(tiles[3], "caption")->frame, (Rect{{8, 32}, {168, 14}}));
  EXPECT_EQ(child(tiles[3], "thumbnail")->image->kind, ImageKind::browserWindowPreview);
}

TEST(WindowTray, ScrollsTheSelectionIntoView) {
  // Eight windows in a 5-application-wide strip: tray width = strip width.
  auto in = expanded(8);
  for (int i = 0; i < 4; ++i) in.items.push_back(windowRow(fakeApp(400 + i, "Z"), "z"));
  in.index = 8;  // Doc 7, the last tray window
  auto scene = ApplicationsLayout::render(in);
  const auto* t = tray(*scene);
  ASSERT_NE(t, nullptr);
  const double width = t->frame.size.width;
  // Other, Editor and the four added applications make six cells, so the strip is 828 wide. The
  // eight tiles need 8 × 190 = 1520, which leaves offsets from 0 to 692.
  EXPECT_EQ(width, 6 * 138.0);
  EXPECT_DOUBLE_EQ(t->scrollOffset.x, 8 * 190.0 - width);  // flush with the end
  in.index = 1;
  EXPECT_EQ(tray(*ApplicationsLayout::render(in))->scrollOffset.x, 0);
  // Half a tile is 95 and half the visible width is 414. The same sum is negative for Doc 0, so it
  // becomes 0, and gives 1011 for Doc 7, which is cut to 692.
  in.index = 5;  // Doc 4: 95 + 760 − 414
  EXPECT_DOUBLE_EQ(tray(*ApplicationsLayout::render(in))->scrollOffset.x, 441);
}

TEST(WindowTray, EntranceOnlyForANewApplication) {
  auto in = expanded(2);
  in.animationDuration = 0.3;
  auto scene = ApplicationsLayout::render(in);
  ASSERT_TRUE(tray(*scene)->entrance);
  EXPECT_EQ(tray(*scene)->entrance->duration, 0.3);
  EXPECT_EQ(tray(*scene)->entrance->rise, 12);
  // The tray of process 200 is already on screen, so rendering it again must not replay the
  // entrance. Below, the process differs again, but a duration of 0 also turns the entrance off.
  in.renderedExpandedPID = 200;
  EXPECT_FALSE(tray(*ApplicationsLayout::render(in))->entrance);
  in.renderedExpandedPID = 100;
  in.animationDuration = 0;
  EXPECT_FALSE(tray(*ApplicationsLayout::render(in))->entrance);
}

TEST(WindowTray, NoButtonsOutsidePersistentSessions) {
  auto in = expanded(2);
  auto scene = ApplicationsLayout::render(in);
  for (const auto& tile : tray(*scene)->children) {
    EXPECT_FALSE(tile.hoverEnabled);
    EXPECT_EQ(child(tile, "open"), nullptr);
    EXPECT_EQ(child(tile, "close"), nullptr);
    EXPECT_FALSE(tile.thumbnailActions);
  }
  // Persistent but still loading: open buttons without close buttons.
  in.sessionPersistent = true;
  // Windows count as still loading when partial results are shown and `windowsLoaded` is false.
  // Opening stays possible then, while closing and the thumbnail actions wait for the full list.
  in.partialFilteredVisible = true;
  in.windowsLoaded = false;
  scene = ApplicationsLayout::render(in);
  const auto& tile = tray(*scene)->children[0];
  EXPECT_NE(child(tile, "open"), nullptr);
  EXPECT_EQ(child(tile, "close"), nullptr);
  EXPECT_FALSE(tile.thumbnailActions);
}

}  // namespace
}  // namespace velkor
