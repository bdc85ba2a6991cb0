/*
 * Checks the sizes, positions, texts and buttons of a panel that shows one cell per application in
 * a horizontal strip. A test fills a PanelLayoutInput, often through the session helper, renders
 * it and looks up nodes of the resulting scene by name. Rows with the same application share a
 * cell, which is how window counts and the tray come about. Many tests change one input and render
 * it again, so earlier settings stay in force and the order of the steps matters. Node positions
 * are relative to their parent: cells to the strip, icons and badges to the cell.
 */
#include "panel/ApplicationsLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "LayoutFixture.h"
#include "panel/PanelLayouts.h"

namespace velkor {
namespace {

using test::appRow;
using test::child;
using test::coldRow;
using test::fakeApp;
using test::windowRow;

// `apps` applications with one window each (pids 100, 101, …), a hint line.
PanelLayoutInput session(int apps, double screenWidth = 1440) {
  PanelLayoutInput in;
  in.screen = Rect{{0, 0}, {screenWidth, 875}};
  // Each row gets an application of its own, so the strip has as many cells as there are rows.
  for (int i = 0; i < apps; ++i)
    in.items.push_back(windowRow(fakeApp(100 + i, "App " + std::to_string(i)), "Window " + std::to_string(i)));
  in.features.navigation = true;  // a non-empty hint line
  for (int i = 0; i < apps; ++i) in.trayNavigation.push_back(TrayWindow{i});
  return in;
}

// The reference points into the scene, so the scene must outlive it. Calling it on a render result
// directly works within one expression, because the temporary lives until the end of that
// expression.
const PanelNode& strip(const PanelScene& scene) {
  const auto* node = child(scene.root, "strip");
  EXPECT_NE(node, nullptr);
  return *node;
}

TEST(ApplicationsLayout, DefaultGeometryWithAndWithoutTray) {
  auto in = session(5);
  auto scene = ApplicationsLayout::render(in);
  ASSERT_TRUE(scene);
  // Five cells at a pitch of 138 make a strip of 690, and 12 points on either side give 714. The
  // height is the 114 icon plus 31 and 23 points, 168 in all.
  EXPECT_EQ(scene->size, (Size{714, 168}));
  EXPECT_EQ(strip(*scene).frame, (Rect{{12, 33}, {690, 125}}));
  EXPECT_EQ(strip(*scene).children.size(), 5u);
  // A cell is 132 wide with a gap of 6, so the second one starts at 138.
  EXPECT_EQ(strip(*scene).children[1].frame, (Rect{{138, 0}, {132, 125}}));
  EXPECT_FALSE(scene->notch);
  EXPECT_EQ(scene->root.cornerRadius, 20);

  // A second window of the selected application, expanded: a tray.
  in.items.insert(in.items.begin() + 1, windowRow(in.items[0].app, "Second"));
  in.expandedPID = 100;
  scene = ApplicationsLayout::render(in);
  ASSERT_TRUE(scene);
  // The tray adds its 150 points above the strip: the height goes from 168 to 318 and the strip's
  // top from 33 to 183. The width stays the same, since the second window joins the first
  // application's cell.
  EXPECT_EQ(scene->size, (Size{714, 318}));
  EXPECT_EQ(strip(*scene).frame.origin, (Point{12, 183}));
  ASSERT_TRUE(scene->notch);
  EXPECT_EQ(scene->notch->trayHeight, 150);
  // The root has rounded corners without a tray and none with one; the scene then carries a notch.
  EXPECT_EQ(scene->root.cornerRadius, 0);
  EXPECT_EQ(scene->renderedExpandedPID, 100);
}

TEST(ApplicationsLayout, NothingDrawnWithoutRowsOrValidSelection) {
  PanelLayoutInput empty;
  EXPECT_FALSE(ApplicationsLayout::render(empty));
  auto in = session(2);
  // The rows are 0 and 1, so 2 is the first index past the end.
  in.index = 2;
  EXPECT_FALSE(ApplicationsLayout::render(in));
  in.index = -1;
  EXPECT_FALSE(ApplicationsLayout::render(in));
}

TEST(ApplicationsLayout, SearchWithoutMatches) {
  auto in = session(3);
  in.searching = true;
  in.searchText = "zz";
  // The query has text but matches nothing, so the panel is still drawn, with an empty strip and a
  // message.
  in.searchMatched = false;
  auto scene = ApplicationsLayout::render(in);
  ASSERT_TRUE(scene);
  // With no cells to measure, the panel keeps its minimum width.
  EXPECT_EQ(scene->size.width, 220);
  // The search line takes 28 points at this place, where the hint line takes 23.
  EXPECT_EQ(scene->size.height, 114 + 31 + 28);
  EXPECT_TRUE(strip(*scene).children.empty());
  const auto* line = child(scene->root, "searchLine");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text, "Search: zz  \u2014 no matches");
  // The width is the panel's 220 less 20 points on either side.
  EXPECT_EQ(line->frame, (Rect{{20, 5}, {180, 20}}));
  // The session has a hint to show, but the search line takes its place.
  EXPECT_EQ(child(scene->root, "hint"), nullptr);
}

TEST(ApplicationsLayout, BlankQueryShowsEveryRow) {
  auto in = session(3);
  in.searching = true;
  in.searchText = " \n ";
  // The empty match list would hide every row if a query of spaces and line breaks counted as a
  // search.
  in.searchMatches = {};
  auto scene = ApplicationsLayout::render(in);
  ASSERT_TRUE(scene);
  EXPECT_EQ(strip(*scene).children.size(), 3u);
  // The query is shown as typed, not trimmed, although it is treated as blank.
  EXPECT_EQ(child(scene->root, "searchLine")->text, "Search:  \n ");
}

TEST(ApplicationsLayout, WidthAndScrollAcrossScreens) {
  struct Case {
    int apps;
    double screenWidth;
    int selected;
    double width;
    double offset;
  };
  // pitch 138; strip width = panel width − 24.
  for (const auto& c : std::vector<Case>{
           {1, 1440, 0, 220, 0},       // one cell: the minimum width
           {20, 1000, 0, 960, 0},      // flush with the first cell
           {20, 1000, 10, 960, 981},   // centred: 69 + 1380 − 936 / 2
           {20, 1000, 19, 960, 1824},  // flush with the last cell: 2760 − 936
           {5, 200, 2, 220, 247},      // narrow screen: still 220 wide
       }) {
    // On a 1000-point screen the panel stops at 960. The offset puts the middle of the selected
    // cell in the middle of the strip and is then held between 0 and the content width less the
    // strip width. For cell 19 centring would give 69 + 2622 - 468 = 2223, so the upper limit of
    // 1824 applies. On the narrow screen the strip is 196 wide: 69 + 276 - 98 = 247.
    auto in = session(c.apps, c.screenWidth);
    in.index = c.selected;
    auto scene = ApplicationsLayout::render(in);
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->size.width, c.width) << c.apps << " on " << c.screenWidth;
    EXPECT_DOUBLE_EQ(strip(*scene).scrollOffset.x, c.offset) << c.apps << " selected " << c.selected;
  }
}

TEST(ApplicationsLayout, TheLargestSizeHoldsEveryPanelOfTheSameSettingsAndScreen) {
  struct Case {
    int apps;
    double screenWidth;
    bool labels;
    bool searching;
    bool tray;
    double icon;
    bool largest;  // the panel is the largest size itself
  };
  for (const auto& c : std::vector<Case>{
           {3, 1440, false, false, false, 114, false},
           {30, 1440, false, false, true, 114, false},  // as wide as the screen allows
           {30, 1440, true, false, true, 160, false},
           {30, 1000, true, true, false, 72, false},
           {30, 1440, true, true, true, 114, true},  // the tray, the labels and the search line
           {5, 200, false, true, false, 114, false},
       }) {
    auto in = session(c.apps, c.screenWidth);
    in.showAppLabels = c.labels;
    in.iconSize = c.icon;
    in.searching = c.searching;  // a blank query shows every row
    // A second window for the first application, named as expanded, gives that session a tray.
    if (c.tray) {
      in.items.insert(in.items.begin() + 1, windowRow(in.items[0].app, "Second"));
      in.expandedPID = 100;
    }
    // Taken from the same input as the render, so the bound and the panel share their settings and
    // screen.
    const Size largest = ApplicationsLayout::largestSize(in);
    auto scene = ApplicationsLayout::render(in);
    ASSERT_TRUE(scene);
    SCOPED_TRACE(std::to_string(c.apps) + " on " + std::to_string(c.screenWidth));
    EXPECT_LE(scene->size.width, largest.width);
    EXPECT_LE(scene->size.height, largest.height);
    // At the 114 icon thirty cells would need 30 * 138 + 24 = 4164 points, far beyond these
    // screens, so the width reaches its bound.
    if (c.apps == 30) EXPECT_EQ(scene->size.width, largest.width);
    // The height reaches its bound as well when tray, labels and search line are all present.
    if (c.largest) EXPECT_EQ(scene->size, largest);
  }
  // The lists and the grid can fill the screen: no bound short of it.
  auto in = session(3);
  // The default layout has a bound, in contrast to the layouts tried in the loop.
  EXPECT_TRUE(PanelLayouts::largestSize(in));
  in.features.layouts = true;
  for (const char* layout : {"windows", "sidebar", "grid"}) {
    in.selectedLayout = layout;
    EXPECT_FALSE(PanelLayouts::largestSize(in)) << layout;
  }
}

TEST(ApplicationsLayout, LabelsChangeBandsAndIconPlace) {
  auto in = session(2);
  in.showAppLabels = true;
  auto scene = ApplicationsLayout::render(in);
  ASSERT_TRUE(scene);
  // Labels raise the 31 points to 52. The strip takes up the 21 extra points, from 125 to 146.
  EXPECT_EQ(scene->size.height, 114 + 52 + 23);
  EXPECT_EQ(strip(*scene).frame.size.height, 146);
  const auto& cell = strip(*scene).children[0];
  // The icon is centred in the cell, (132 - 114) / 2 = 9, and moves down by 20 to make room for
  // the name, which ends at 22.
  EXPECT_EQ(child(cell, "icon")->frame, (Rect{{9, 24}, {114, 114}}));
  const auto* name = child(cell, "name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->frame, (Rect{{5, 4}, {122, 18}}));
  EXPECT_EQ(name->text, "App 0");

  // The same input without labels must return to the plain geometry, with no name node left in the
  // cell.
  in.showAppLabels = false;
  scene = ApplicationsLayout::render(in);
  EXPECT_EQ(strip(*scene).frame.size.height, 125);
  EXPECT_EQ(child(strip(*scene).children[0], "icon")->frame.origin, (Point{9, 4}));
  EXPECT_EQ(child(strip(*scene).children[0], "name"), nullptr);

  // Without a name: "App" on the cell, "application" in the open button.
  in.showAppLabels = true;
  // The open button exists in persistent sessions, so its fallback name cannot be checked without
  // this.
  in.sessionPersistent = true;
  in.items[0] = windowRow(fakeApp(100, std::nullopt), "W");
  scene = ApplicationsLayout::render(in);
  EXPECT_EQ(child(strip(*scene).children[0], "name")->text, "App");
  EXPECT_EQ(child(strip(*scene).children[0], "open")->accessibilityName, "Open application");
}

TEST(ApplicationsLayout, IconSizeSetting) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    bool feature;
    std::optional<double> user, configured;
    double expected;
  };
  // The user's value goes before the configured one, and the result is held between 72 and 160: 50
  // becomes 72 and 200 becomes 160. NaN with nothing configured gives the default of 114. With the
  // feature off both values are ignored, so 100 and 90 still give 114.
  for (const auto& c : std::vector<Case>{{true, 50, std::nullopt, 72},
                                         {true, 200, std::nullopt, 160},
                                         {true, nan, std::nullopt, 114},
                                         {true, 100, 90, 100},
                                         {true, std::nullopt, 90, 90},
                                         {true, std::nullopt, std::nullopt, 114},
                                         {false, 100, 90, 114}})
    EXPECT_EQ(ApplicationsLayout::iconSize(c.feature, c.user, c.configured), c.expected);
}

TEST(ApplicationsLayout, CountBadges) {
  // The badge widens with the number of digits: 24 for one, 28 for two, 34 for three. The pairs 9
  // and 10, 99 and 100 stand on either side of each step.
  for (const auto& [windows, width] : std::vector<std::pair<int, double>>{{9, 24}, {10, 28}, {99, 28}, {100, 34}}) {
    PanelLayoutInput in;
    auto app = fakeApp(7, "Editor");
    // The rows share one application object, so they land in a single cell.
    for (int i = 0; i < windows; ++i) in.items.push_back(windowRow(app, "w"));
    auto scene = ApplicationsLayout::render(in);
    ASSERT_TRUE(scene);
    const auto& cell = strip(*scene).children.at(0);
    const auto* badge = child(cell, "count");
    ASSERT_NE(badge, nullptr) << windows;
    // The right and lower edges stay 5 points inside the 132 by 125 cell, and a wider badge grows
    // to the left: at 28 wide it starts at x 99.
    EXPECT_EQ(badge->frame, (Rect{{132 - width - 5, 125 - 29}, {width, 24}}));
    EXPECT_EQ(badge->background.role, ColorRole::accent);
    const auto& label = badge->children.at(0);
    EXPECT_EQ(label.text, std::to_string(windows));
    EXPECT_EQ(label.accessibilityName, std::to_string(windows) + " open windows");
    // The identifier ends in the pid, which keeps the badges of different applications apart.
    EXPECT_EQ(label.accessibilityIdentifier, "velkor-window-count-7");

    in.appsOnlyLayout = true;
    EXPECT_EQ(child(strip(*ApplicationsLayout::render(in)).children.at(0), "count"), nullptr);
  }
  // One window row: no badge, even with an application row beside it.
  PanelLayoutInput in;
  auto app = fakeApp(7, "Editor");
  // The application row is not a window, so the count is 1 and a badge would say nothing new.
  in.items = {windowRow(app, "w"), appRow(app)};
  EXPECT_EQ(child(strip(*ApplicationsLayout::render(in)).children.at(0), "count"), nullptr);
  // A window on another Space counts.
  in.items.push_back(coldRow(app, "far", 99));
  // The plain window and the cold row make 2; the application row between them is still not
  // counted.
  EXPECT_EQ(child(strip(*ApplicationsLayout::render(in)).children.at(0), "count")->children[0].text, "2");
}

TEST(ApplicationsLayout, SelectionHighlightAndNumberBadges) {
  auto in = session(3);
  in.index = 1;
  // One entry per visible row, in the same order; nullopt leaves that cell without a badge.
  in.badges = {std::string("1"), std::string("2"), std::nullopt};
  auto scene = ApplicationsLayout::render(in);
  const auto& cells = strip(*scene).children;
  // A cell that is not selected has the default paint, that is, no highlight.
  EXPECT_EQ(cells[0].background, Paint{});
  EXPECT_EQ(cells[1].background, (Paint{ColorRole::foreground, 0.2}));
  EXPECT_EQ(cells[1].cornerRadius, 14);
  EXPECT_EQ(child(cells[1], "badge")->frame, (Rect{{5, 5}, {19, 19}}));
  EXPECT_EQ(child(cells[1], "badge")->text, "2");
  EXPECT_EQ(child(cells[2], "badge"), nullptr);

  // With names under the icons the badge sits on the icon's lower corner,
  // as it does without them, clear of the name's band.
  in.showAppLabels = true;
  scene = ApplicationsLayout::render(in);
  const auto& named = strip(*scene).children[1];
  const Rect badge = child(named, "badge")->frame;
  // The badge starts one point below the top of the icon: 4 + 1 = 5 without labels, 24 + 1 = 25
  // with them. The name's band ends at 22, so the two do not meet.
  EXPECT_EQ(badge, (Rect{{5, 25}, {19, 19}}));
  const Rect name = child(named, "name")->frame;
  EXPECT_TRUE(badge.intersection(name).isEmpty()) << "the badge covers the name's start";
  const Rect icon = child(named, "icon")->frame;
  EXPECT_EQ(badge.origin.y - icon.origin.y, 1);
  in.showAppLabels = false;

  // While searching the position is the offset among the visible rows.
  in.searching = true;
  in.searchText = "App";
  // The matches are not in row order: the first cell drawn stands for row 2 and the second for row
  // 0.
  in.searchMatches = {2, 0};
  in.visibleIndices = {2, 0};
  in.badges = {std::string("\u2303"
                           "1"),
               std::string("\u2303"
                           "2")};
  scene = ApplicationsLayout::render(in);
  const auto& found = strip(*scene).children;
  ASSERT_EQ(found.size(), 2u);
  // The tag keeps the row's index in the input, while the badge goes by the place in the strip. So
  // the first cell has tag 2 and the first badge.
  EXPECT_EQ(found[0].tag, 2);
  EXPECT_EQ(child(found[0], "badge")->text,
            "\u2303"
            "1");
  // The text here has two characters and is set at size 9 within the badge.
  EXPECT_EQ(child(found[0], "badge")->children[0].textStyle.size, 9);
}

TEST(ApplicationsLayout, ButtonsOnlyInPersistentSessions) {
  auto in = session(2);
  auto scene = ApplicationsLayout::render(in);
  const auto& cell = strip(*scene).children[0];
  // In a session that is not persistent the cell neither reacts to the pointer nor has buttons.
  EXPECT_FALSE(cell.hoverEnabled);
  EXPECT_EQ(child(cell, "open"), nullptr);
  EXPECT_EQ(child(cell, "close"), nullptr);

  in.sessionPersistent = true;
  // The buttons carry this id, so an action can be matched to the session it was drawn for.
  in.sessionID = Uuid::random();
  scene = ApplicationsLayout::render(in);
  const auto& live = strip(*scene).children[0];
  EXPECT_TRUE(live.hoverEnabled);
  const auto* open = child(live, "open");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->button->action, ButtonAction::clickApp);
  EXPECT_EQ(open->button->session, in.sessionID);
  EXPECT_EQ(open->accessibilityName, "Open App 0");
  // A single confirmed window: menu for that window, close button for it.
  EXPECT_EQ(open->button->contextMenu->index, 0);
  EXPECT_TRUE(open->button->contextMenu->includeWindow);
  const auto* close = child(live, "close");
  ASSERT_NE(close, nullptr);
  // The button is 22 points wide and starts 29 from the cell's far edges, which leaves 7 points to
  // the right and below.
  EXPECT_EQ(close->frame, (Rect{{132 - 29, 125 - 29}, {22, 22}}));
  EXPECT_EQ(close->text, "\u00D7");
  EXPECT_EQ(close->accessibilityName, "Close Window 0");
  EXPECT_EQ(close->button->action, ButtonAction::clickCloseWindow);

  // Still loading a filtered list: no close buttons.
  in.partialFilteredVisible = true;
  // Both flags are set for this check: a filtered list is visible while the windows are not yet
  // loaded. The session is still persistent, so their absence is not due to that.
  in.windowsLoaded = false;
  EXPECT_EQ(child(strip(*ApplicationsLayout::render(in)).children[0], "close"), nullptr);
}

TEST(ApplicationsLayout, UnconfirmedRowsGiveTheApplicationMenu) {
  PanelLayoutInput in;
  in.sessionPersistent = true;
  auto app = fakeApp(5, "Viewer");
  in.items = {windowRow(app, "one"), appRow(app)};
  // With the enumeration unknown, the one window seen may not be the application's sole window.
  // The cell then offers the application's menu without the window part, and no close button.
  in.items[1].enumerationUnknown = true;
  auto scene = ApplicationsLayout::render(in);
  const auto& cell = strip(*scene).children[0];
  // The menu still points at the application's first row.
  EXPECT_EQ(child(cell, "open")->button->contextMenu->index, 0);
  EXPECT_FALSE(child(cell, "open")->button->contextMenu->includeWindow);
  EXPECT_EQ(child(cell, "close"), nullptr);

  // appsOnly: never the window menu or close button.
  in.items[1].enumerationUnknown = false;
  // The unknown flag was cleared just before, so the result below is due to this setting alone.
  in.appsOnlyLayout = true;
  scene = ApplicationsLayout::render(in);
  EXPECT_FALSE(child(strip(*scene).children[0], "open")->button->contextMenu->includeWindow);
  EXPECT_EQ(child(strip(*scene).children[0], "close"), nullptr);
}

}  // namespace
}  // namespace velkor
