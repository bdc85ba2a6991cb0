/*
 * Checks the label and identifier given to the current selection, whether it is a plain row, a row
 * of the combined search list or a browser tab in the tray. The tests start from the six rows
 * built by rows() and alter the layout input before asking for the name. A selection that points
 * outside its list gives a default Naming, except that a selected tray tab falls back to a generic
 * label.
 */
#include "panel/SelectionAccessibility.h"

#include <gtest/gtest.h>

#include "LayoutFixture.h"
#include "LayoutTabs.h"

namespace velkor {
namespace {

using test::appRow;
using test::coldRow;
using test::fakeApp;
using test::tabRow;
using test::tabSelection;
using test::windowRow;

using Naming = SelectionAccessibility::Naming;

PanelLayoutInput rows() {
  PanelLayoutInput in;
  auto browser = fakeApp(300, "Browser");
  // This row has window number 77 but process 0, which shows that a window number alone does not
  // earn an identifier of its own.
  WindowItem placeholder = windowRow(fakeApp(0, "Old"), "Legacy", 77);
  placeholder.placeholderPID = -2;
  in.items = {windowRow(browser, "Home", 4242),
              windowRow(browser, "", 17),
              windowRow(browser, "Loose"),
              appRow(fakeApp(400, std::nullopt)),
              placeholder,
              coldRow(fakeApp(500, "Far"), "Away", 88)};
  return in;
}

TEST(SelectionAccessibility, SelectedRows) {
  struct Case {
    int index;
    Naming expected;
  };
  for (const auto& c :
       std::vector<Case>{{0, {"Selected window: Home, Browser", "velkor-window-300-4242"}},
                         {1, {"Selected window: , Browser", "velkor-window-300-17"}},
                         {2, {"Selected window: Loose, Browser", "velkor-switcher"}},    // no window number
                         {3, {"Selected application: application", "velkor-switcher"}},  // no name
                         {4, {"Selected window: Legacy, Old", "velkor-switcher"}},       // pid not above 0
                         {5, {"Selected window: Away, Far", "velkor-window-500-88"}},    // another Space
                         {6, {}},                                                        // outside the rows
                         {-1, {}}}) {
    auto in = rows();
    in.index = c.index;
    EXPECT_EQ(SelectionAccessibility::name(in), c.expected) << c.index;
  }
}

TEST(SelectionAccessibility, SearchWithoutMatchesIsTheDefault) {
  auto in = rows();
  in.searching = true;
  in.searchMatched = false;
  // A selected tab would normally be named, so this shows that a search without matches takes
  // precedence over it.
  in.selectedBrowserTab = tabSelection(1);
  EXPECT_EQ(SelectionAccessibility::name(in), Naming{});
}

TEST(SelectionAccessibility, CombinedList) {
  auto in = rows();
  in.searching = true;
  in.combinedSearchVisible = true;
  // The selection goes through two indices: combinedSelected 0 picks this window entry, whose 5
  // then picks the last item, window 88 of process 500.
  in.combinedRows = {SwitcherSearchWindow{5}, tabRow(1, "Docs")};
  in.selectedBrowserTab = tabSelection(1);  // ignored for a window row of the combined list
  in.combinedSelected = 0;
  EXPECT_EQ(SelectionAccessibility::name(in), (Naming{"Selected window: Away, Far", "velkor-window-500-88"}));
  in.combinedSelected = 1;
  // The title comes from the combined row itself, as no process tabs are set. The identifier is
  // the shared one, not the velkor-browser-tab used for the tray.
  EXPECT_EQ(SelectionAccessibility::name(in), (Naming{"Selected tab: Docs", "velkor-switcher"}));
  in.combinedSelected = 2;
  EXPECT_EQ(SelectionAccessibility::name(in), Naming{});
}

TEST(SelectionAccessibility, TrayTab) {
  auto in = rows();
  in.selectedBrowserTab = tabSelection(2);
  // The tab is found by its selection, not its position, so tabSelection(2) gives the title Two.
  in.selectedProcessTabs = {tabRow(1, "One"), tabRow(2, "Two")};
  EXPECT_EQ(SelectionAccessibility::name(in), (Naming{"Selected tab: Two", "velkor-browser-tab"}));
  in.selectedProcessTabs = {tabRow(1, "One")};
  EXPECT_EQ(SelectionAccessibility::name(in), (Naming{"Selected browser tab", "velkor-browser-tab"}));
  in.selectedProcessTabs = {tabRow(2, "Two")};
  // The matching tab is listed, but with no valid selected row its title is not used.
  in.index = 42;
  EXPECT_EQ(SelectionAccessibility::name(in), (Naming{"Selected browser tab", "velkor-browser-tab"}));
  // A tab with an empty title keeps the prefix.
  in.index = 0;
  in.selectedProcessTabs = {tabRow(2, "")};
  EXPECT_EQ(SelectionAccessibility::name(in).label, "Selected tab: ");
}

}  // namespace
}  // namespace velkor
