/*
 * Checks when a click on a drawn search result or tray tab still counts, given that the session
 * and its rows can change between drawing and clicking. Tests build a ClickRig, take a ButtonSpec
 * from it as the drawn button, and pass both to ResultClicks, often after altering one of them. An
 * accepted combined click sets the selected row and clears invalidatedTab, while an accepted tray
 * click returns the tab's selection. A refused click yields a false or empty result.
 */
#include "panel/ResultClicks.h"

#include <gtest/gtest.h>

#include "LayoutFixture.h"
#include "LayoutTabs.h"

namespace velkor {
namespace {

using test::appRow;
using test::fakeApp;
using test::tabRow;
using test::tabSelection;
using test::windowRow;

// The session points at this object's own items, and resolver() captures this. A copied rig would
// still read the source's rows, so construct each rig in place.
struct ClickRig {
  std::vector<WindowItem> items;
  ResultClicks::SessionView session;
  BrowserSearchResults combined;

  ClickRig() {
    auto app = fakeApp(300, "Browser");
    items = {windowRow(app, "A"), windowRow(app, "B"), appRow(fakeApp(400, "Other"))};
    session.active = session.sessionPersistent = session.searching = session.combinedSearchVisible = true;
    session.sessionID = Uuid::random();
    session.index = 0;
    session.items = &items;
    // Row positions and item indices differ on purpose: row 0 names item 1, row 1 is a tab and row
    // 2 names item 2. Item 0 has no row here.
    combined.rows = {SwitcherSearchWindow{1}, tabRow(5, "t").result, SwitcherSearchWindow{2}};
    combined.selected = 0;
    // Starts true so that an accepted click shows even when it picks row 0, which is already
    // selected.
    combined.invalidatedTab = true;
  }

  // The row must be a valid index into items. The spec takes the item as it is at this call, so
  // reordering items later leaves the button bound to the same window.
  ButtonSpec windowButton(int row) const {
    return ButtonSpec{ButtonAction::clickCombinedSearch,
                      row,
                      session.sessionID,
                      items[static_cast<size_t>(row)],
                      SwitcherSearchResult{SwitcherSearchWindow{row}},
                      std::nullopt};
  }
  // A tab button has row -1 and no bound item, so only its result can identify it. The combined
  // list tests use it too.
  ButtonSpec tabButton(const BrowserBridgeResult& r) const {
    return ButtonSpec{ButtonAction::clickBrowserTray, -1,          session.sessionID, std::nullopt,
                      SwitcherSearchResult{r},        std::nullopt};
  }
  // Finds the row by window element identity, as the real resolver does.
  ResultClicks::TargetIndex resolver(bool* askedFallback = nullptr) const {
    return [this, askedFallback](const WindowItem& bound, bool fallback) -> std::optional<int> {
      // Only records what the caller asked for; the flag does not change which item is found.
      if (askedFallback) *askedFallback = fallback;
      for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        // With a bound window, only that window matches. Without one, the match is a windowless
        // item of the same process, so an application row is never confused with a window of that
        // process.
        if (bound.window ? axEqual(item.window, bound.window) : (!item.window && item.pid() == bound.pid()))
          return static_cast<int>(i);
      }
      return std::nullopt;
    };
  }
};

TEST(ResultClicks, CombinedWindowRowIsReResolved) {
  ClickRig rig;
  auto button = rig.windowButton(1);
  // The rows were reordered after drawing: B moved to index 0.
  std::swap(rig.items[0], rig.items[1]);
  // The button still says row 1, but B now resolves to item 0, so the click has to look for a row
  // naming 0.
  rig.combined.rows[0] = SwitcherSearchWindow{0};
  EXPECT_TRUE(ResultClicks::clickCombinedSearch(rig.session, button, rig.combined, rig.resolver()));
  EXPECT_EQ(rig.combined.selected, 0);
  EXPECT_FALSE(rig.combined.invalidatedTab);
}

TEST(ResultClicks, CombinedClickDroppedWhenNoLongerAResult) {
  ClickRig rig;
  // Window B still exists and resolves to item 1; only its row in the results is gone.
  rig.combined.rows = {rig.combined.rows[1]};
  EXPECT_FALSE(ResultClicks::clickCombinedSearch(rig.session, rig.windowButton(1), rig.combined, rig.resolver()));
  EXPECT_EQ(rig.combined.selected, 0);
  EXPECT_TRUE(rig.combined.invalidatedTab);
}

TEST(ResultClicks, ApplicationRowsAllowTheFallback) {
  ClickRig rig;
  bool fallback = false;
  EXPECT_TRUE(
      ResultClicks::clickCombinedSearch(rig.session, rig.windowButton(2), rig.combined, rig.resolver(&fallback)));
  EXPECT_TRUE(fallback);
  EXPECT_EQ(rig.combined.selected, 2);
  // Item 0 has no combined row, so the result is ignored. The call matters only because the
  // resolver overwrites the flag with false for a row that has a window.
  ResultClicks::clickCombinedSearch(rig.session, rig.windowButton(0), rig.combined, rig.resolver(&fallback));
  EXPECT_FALSE(fallback);
}

TEST(ResultClicks, CombinedTabRowMustMatchInEveryField) {
  ClickRig rig;
  auto drawn = tabRow(5, "t").result;
  EXPECT_TRUE(ResultClicks::clickCombinedSearch(rig.session, rig.tabButton(drawn), rig.combined, rig.resolver()));
  EXPECT_EQ(rig.combined.selected, 1);

  ClickRig changed;
  auto stale = drawn;
  // One differing field is enough to refuse the click, although the rest of the tab is the same as
  // in row 1.
  stale.selection.snapshot = "older";
  EXPECT_FALSE(ResultClicks::clickCombinedSearch(changed.session, changed.tabButton(stale), changed.combined,
                                                 changed.resolver()));
}

TEST(ResultClicks, CombinedClickChecksTheSession) {
  struct Case {
    const char* what;
    void (*change)(ClickRig&, ButtonSpec&);
  };
  const std::vector<Case> cases = {
      {"inactive", [](ClickRig& r, ButtonSpec&) { r.session.active = false; }},
      {"not persistent", [](ClickRig& r, ButtonSpec&) { r.session.sessionPersistent = false; }},
      {"not searching", [](ClickRig& r, ButtonSpec&) { r.session.searching = false; }},
      {"combined hidden", [](ClickRig& r, ButtonSpec&) { r.session.combinedSearchVisible = false; }},
      {"older session", [](ClickRig& r, ButtonSpec&) { r.session.sessionID = Uuid::random(); }},
      {"no result", [](ClickRig&, ButtonSpec& b) { b.result.reset(); }},
      {"no bound window", [](ClickRig&, ButtonSpec& b) { b.boundItem.reset(); }},
      {"window gone", [](ClickRig& r, ButtonSpec&) { r.items.erase(r.items.begin() + 1); }},
  };
  for (const auto& c : cases) {
    ClickRig rig;
    auto button = rig.windowButton(1);
    // Each case breaks one condition on a fresh rig, so a refusal can be traced to that change
    // alone.
    c.change(rig, button);
    EXPECT_FALSE(ResultClicks::clickCombinedSearch(rig.session, button, rig.combined, rig.resolver())) << c.what;
    EXPECT_EQ(rig.combined.selected, 0) << c.what;
  }
}

TEST(ResultClicks, TrayTabClick) {
  ClickRig rig;
  rig.session.searching = false;
  rig.session.expandedPID = 300;
  const auto tab = tabRow(5, "t").result;
  std::vector<BrowserBridgeResult> current = {tabRow(4, "s").result, tab};
  // Captures current by reference, so replacing the list further down changes what later clicks
  // see.
  auto tabs = [&current](int32_t pid) { return pid == 300 ? current : std::vector<BrowserBridgeResult>{}; };

  auto chosen = ResultClicks::clickBrowserTray(rig.session, rig.tabButton(tab), tabs);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, tabSelection(5));

  struct Case {
    const char* what;
    void (*change)(ClickRig&, ButtonSpec&);
  };
  const std::vector<Case> cases = {
      {"searching", [](ClickRig& r, ButtonSpec&) { r.session.searching = true; }},
      {"not persistent", [](ClickRig& r, ButtonSpec&) { r.session.sessionPersistent = false; }},
      {"older session", [](ClickRig& r, ButtonSpec&) { r.session.sessionID = Uuid::random(); }},
      {"window result", [](ClickRig&, ButtonSpec& b) { b.result = SwitcherSearchWindow{0}; }},
      {"another application selected", [](ClickRig& r, ButtonSpec&) { r.session.index = 2; }},
      {"selection outside", [](ClickRig& r, ButtonSpec&) { r.session.index = 9; }},
      {"not expanded", [](ClickRig& r, ButtonSpec&) { r.session.expandedPID.reset(); }},
  };
  for (const auto& c : cases) {
    ClickRig again;
    again.session.searching = false;
    again.session.expandedPID = 300;
    auto button = again.tabButton(tab);
    c.change(again, button);
    EXPECT_FALSE(ResultClicks::clickBrowserTray(again.session, button, tabs)) << c.what;
  }
  // The tab changed since drawing.
  current = {tabRow(5, "t").result};
  // The session is the one accepted at the start of this test, so the differing snapshot is what
  // refuses the click.
  current[0].selection.snapshot = "newer";
  EXPECT_FALSE(ResultClicks::clickBrowserTray(rig.session, rig.tabButton(tab), tabs));
}

}  // namespace
}  // namespace velkor
