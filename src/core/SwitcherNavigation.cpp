// Selection, navigation stops, jumps and the automatic expansion.
#include <algorithm>
#include <cmath>

#include "core/Switcher.h"
#include "core/SwitcherSelection.h"
#include "platform/PreferenceReaders.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

namespace {

// In C++ the remainder keeps the sign of the dividend, so adding n and reducing again is what
// brings a step to the left into 0..n-1: for -1 and 5, -1 becomes 4. n must not be zero; move only
// gets here after finding the selection in the list, so the list has an entry.
int wrapIndex(int value, int n) { return ((value % n) + n) % n; }

// Empty text counts as blank. The unsigned char parameter matters, because isspace is undefined
// for the negative values a plain char can hold in UTF-8 text.
bool blankText(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

}  // namespace

// The result holds indices into session_.items, so it compares directly with session_.index.
// Searching with blank text leaves `matches` absent and lists everything, whereas a typed query
// without hits passes an empty list and shows nothing.
std::vector<int> Switcher::visibleIndices() const {
  std::optional<std::vector<int>> matches;
  if (search_.searching && !blankText(search_.searchText)) matches = search_.searchMatches;
  std::vector<int32_t> apps;
  apps.reserve(session_.items.size());
  for (const auto& row : session_.items) apps.push_back(row.pid());
  const bool flat = settings_.windowListLayout() || settings_.windowGridLayout();
  return SwitcherSelection::visibleIndices(apps, expansion_.expandedPID, flat, matches);
}

// Lists the places the selection can stop, in order, with the expanded application's tabs right
// after its last visible row. With visible rows 0 to 3, rows 1 and 2 expanded and tabs A and B,
// the stops are 0, 1, 2, A, B, 3. Tabs join only outside search and the flat layouts.
std::vector<BrowserTrayTarget> Switcher::trayNavigation() const {
  std::vector<BrowserTrayTarget> stops;
  const auto visible = visibleIndices();
  for (int i : visible) stops.emplace_back(TrayWindow{i});
  if (search_.searching || settings_.windowListLayout() || settings_.windowGridLayout() || !expansion_.expandedPID)
    return stops;
  std::optional<size_t> last;
  // Runs to the end without a break so that `last` is the application's final visible row, not its
  // first.
  for (size_t k = 0; k < visible.size(); ++k)
    if (session_.items[static_cast<size_t>(visible[k])].pid() == *expansion_.expandedPID) last = k;
  if (!last || !neighbours_.browserTabs) return stops;
  auto tabs = neighbours_.browserTabs->browserTabs(*expansion_.expandedPID);
  // A lone tab gets no stop of its own; qualifiesForExpansion uses the same threshold of two.
  if (tabs.size() < 2) return stops;
  std::vector<BrowserTrayTarget> tabStops;
  for (const auto& t : tabs) tabStops.emplace_back(t.selection);
  stops.insert(stops.begin() + static_cast<std::ptrdiff_t>(*last + 1), tabStops.begin(), tabStops.end());
  return stops;
}

// `position` counts from zero: position 0 shows "1" and position 9 shows "0". Anything outside
// 0..9 has no badge.
std::optional<std::string> Switcher::selectionBadge(int position) const {
  if (!settings_.featureEnabled(FeatureId::navigation) || position < 0 || position > 9) return std::nullopt;
  std::string prefix;
  if (search_.searching) {
    auto modifier = SwitcherSelection::searchNumberModifier(session_.sessionModifier);
    // If the session modifier already takes up all the candidate modifiers, none is left to tell a
    // number apart, and the row gets no badge.
    if (!modifier) return std::nullopt;
    prefix = modifier->symbol;
  } else if (settings_.featureEnabled(FeatureId::search) &&
             readBool(preferences_.get(SettingsKey::typeToSearch)).value_or(false)) {
    prefix = "/";
  }
  const int number = position + 1;
  return prefix + (number == 10 ? std::string("0") : std::to_string(number));
}

void Switcher::move(int step) {
  if (search_.searching && search_.combinedSearchVisible) {
    refresh_.displayRefreshNeedsSelection = false;
    search_.combinedSearch.move(step);
    render();
    return;
  }
  const auto stops = trayNavigation();
  // Without a tab among the stops the simpler window path below is enough; with one, the current
  // place may be a tab or a window and has to be compared as a target.
  const bool hasTab = std::any_of(stops.begin(), stops.end(), [](const BrowserTrayTarget& s) {
    return std::holds_alternative<BrowserBridgeSelection>(s);
  });
  // Taken before the index changes, so that both paths can tell whether the selection has left its
  // application.
  const std::optional<int32_t> before = rowPID(session_.index);
  if (hasTab) {
    BrowserTrayTarget current = search_.selectedBrowserTab ? BrowserTrayTarget(*search_.selectedBrowserTab)
                                                           : BrowserTrayTarget(TrayWindow{session_.index});
    auto at = std::find(stops.begin(), stops.end(), current);
    // The selected tab may have gone from the list since it was chosen. The step is then dropped
    // and the tab selection cleared, leaving the selection at session_.index.
    if (at == stops.end()) {
      setSelectedBrowserTab(std::nullopt);
      render();
      return;
    }
    refresh_.displayRefreshNeedsSelection = false;
    const int n = static_cast<int>(stops.size());
    // With six stops, standing on 5 and stepping by 1 gives 6, which wraps to 0; stepping by -1
    // from 0 gives 5.
    const auto& target = stops[static_cast<size_t>(wrapIndex(static_cast<int>(at - stops.begin()) + step, n))];
    if (auto* tab = std::get_if<BrowserBridgeSelection>(&target)) {
      setSelectedBrowserTab(*tab);
    } else {
      session_.index = std::get<TrayWindow>(target).index;
      setSelectedBrowserTab(std::nullopt);
      if (rowPID(session_.index) != before) expansion_.resetForOtherApplication();
    }
    render();
    scheduleExpansion();
    return;
  }
  setSelectedBrowserTab(std::nullopt);
  const auto visible = visibleIndices();
  auto at = std::find(visible.begin(), visible.end(), session_.index);
  // A selected row that is not visible gives no starting point, so nothing moves and nothing is
  // redrawn.
  if (at == visible.end()) return;
  refresh_.displayRefreshNeedsSelection = false;
  const int n = static_cast<int>(visible.size());
  session_.index = visible[static_cast<size_t>(wrapIndex(static_cast<int>(at - visible.begin()) + step, n))];
  if (rowPID(session_.index) != before) expansion_.resetForOtherApplication();
  render();
  scheduleExpansion();
}

// Plays back the steps counted in pendingSearchSteps as one move. The counter is zeroed before the
// checks, so steps that cannot be applied now are discarded rather than kept for a later result.
void Switcher::applyPendingSearchNavigation() {
  int count = pending_.pendingSearchSteps;
  pending_.pendingSearchSteps = 0;
  if (!active_ || !search_.searching || !search_.searchMatched || count == 0) return;
  const int n = search_.combinedSearchVisible ? static_cast<int>(search_.combinedSearch.rows.size())
                                              : static_cast<int>(visibleIndices().size());
  if (n == 0) return;
  // Twelve steps over five rows become two. No tabs are added while searching, so this n is also
  // the length move wraps by. A remainder of zero still calls move, which redraws in place.
  if (!search_.combinedSearchVisible) count %= n;
  move(count);
}

// Hands the choice to NavigationJump::destination as a list of process IDs, one for each stop, and
// checks the returned position before using it. The list must stay parallel to the stops, which is
// why a row without a process ID still adds a 0.
void Switcher::jump(NavigationJump::Direction direction) {
  if (search_.searching && search_.combinedSearchVisible) {
    std::vector<int32_t> apps;
    for (const auto& row : search_.combinedSearch.rows) {
      if (auto* tab = std::get_if<BrowserBridgeResult>(&row)) {
        apps.push_back(tab->selection.browser.processID);
      } else {
        apps.push_back(rowPID(std::get<SwitcherSearchWindow>(row).index).value_or(0));
      }
    }
    auto to = NavigationJump::destination(apps, search_.combinedSearch.selected, direction);
    if (!to || *to < 0 || *to >= static_cast<int>(apps.size())) return;
    search_.combinedSearch.selected = *to;
    search_.combinedSearch.invalidatedTab = false;
    refresh_.displayRefreshNeedsSelection = false;
    render();
    return;
  }
  const auto stops = trayNavigation();
  std::vector<int32_t> apps;
  for (const auto& stop : stops) {
    if (auto* tab = std::get_if<BrowserBridgeSelection>(&stop))
      apps.push_back(tab->browser.processID);
    else
      apps.push_back(rowPID(std::get<TrayWindow>(stop).index).value_or(0));
  }
  BrowserTrayTarget current = search_.selectedBrowserTab ? BrowserTrayTarget(*search_.selectedBrowserTab)
                                                         : BrowserTrayTarget(TrayWindow{session_.index});
  // Stays empty when the current place is not among the stops; the destination is then worked out
  // without a starting point.
  std::optional<int> selected;
  if (auto at = std::find(stops.begin(), stops.end(), current); at != stops.end())
    selected = static_cast<int>(at - stops.begin());
  auto to = NavigationJump::destination(apps, selected, direction);
  if (!to || *to < 0 || *to >= static_cast<int>(stops.size())) return;
  const int32_t before = rowPID(session_.index).value_or(0);
  const auto& target = stops[static_cast<size_t>(*to)];
  if (auto* tab = std::get_if<BrowserBridgeSelection>(&target)) {
    setSelectedBrowserTab(*tab);
  } else {
    const int i = std::get<TrayWindow>(target).index;
    // Leaves before any state has changed, so a bad index keeps the old selection.
    if (i < 0 || i >= static_cast<int>(session_.items.size())) return;
    session_.index = i;
    setSelectedBrowserTab(std::nullopt);
  }
  if (rowPID(session_.index).value_or(0) != before) expansion_.resetForOtherApplication();
  refresh_.displayRefreshNeedsSelection = false;
  render();
  scheduleExpansion();
}

// Leaves the handle in expandTimer. scheduleExpansion also wants a matching scheduledExpansionPID,
// so a cancelled handle alone does not pass for a running timer.
void Switcher::cancelExpandTimer() {
  if (expansion_.expandTimer) executors_.main.cancel(*expansion_.expandTimer);
  expansion_.scheduledExpansionPID.reset();
}

// Has three answers. Empty means the feature is off or no readable value exists, and callers
// compare with false, so only an explicit false turns automatic expansion off.
std::optional<bool> Switcher::autoExpandSetting() const {
  if (!settings_.featureEnabled(FeatureId::appearance)) return std::nullopt;
  auto feature = plugins_.feature(FeatureId::appearance);
  if (!feature) return std::nullopt;
  auto value = feature->find("autoExpand");
  if (value == feature->end()) return std::nullopt;
  return readBool(value->second);
}

// Two windows or two browser tabs are enough, so one window with two tabs qualifies. Rows that do
// not represent a window are not counted.
bool Switcher::qualifiesForExpansion(int32_t pid) const {
  int windows = 0;
  for (const auto& row : session_.items)
    if (row.pid() == pid && row.representsWindow()) ++windows;
  if (windows >= 2) return true;
  return neighbours_.browserTabs && neighbours_.browserTabs->browserTabs(pid).size() >= 2;
}

void Switcher::scheduleExpansion() {
  if (active_ && settings_.appsOnlyLayout()) {
    cancelExpandTimer();
    expansion_.expandTimer.reset();
    expansion_.expandedPID.reset();
    return;
  }
  if (settings_.windowGridLayout()) {
    cancelExpandTimer();
    // In the grid the expansion follows the selected row at once, without the delay.
    if (auto pid = rowPID(session_.index)) {
      expansion_.expandedPID = *pid;
      if (neighbours_.previews) neighbours_.previews->refreshPreviews();
    }
    return;
  }
  if (settings_.windowListLayout()) {
    cancelExpandTimer();
    return;
  }
  auto pid = rowPID(session_.index);
  if (!active_ || !pid || autoExpandSetting() == false || *pid == expansion_.manuallyCollapsedPID ||
      *pid == expansion_.expandedPID || !qualifiesForExpansion(*pid)) {
    cancelExpandTimer();
    return;
  }
  double delay = 0;
  if (settings_.featureEnabled(FeatureId::appearance)) {
    // A readable stored preference wins over the plugin's value, even when it is zero. With
    // neither, the delay stays 0 and the expansion is immediate.
    if (auto stored = readDouble(preferences_.get("appearance.expandDelay"))) {
      delay = *stored;
    } else if (auto feature = plugins_.feature(FeatureId::appearance)) {
      if (auto value = feature->find("expandDelay"); value != feature->end())
        delay = readDouble(value->second).value_or(0);
    }
  }
  // Infinite, NaN, zero and negative delays expand now. Others are capped below, so a stored 5
  // waits 2.0.
  if (!std::isfinite(delay) || std::min(delay, 2.0) <= 0) {
    cancelExpandTimer();
    expansion_.expandedPID = *pid;
    render();
    if (neighbours_.previews) neighbours_.previews->refreshPreviews();
    return;
  }
  // Moving between windows of the same application lets its running timer go on instead of
  // starting the wait again.
  if (expansion_.scheduledExpansionPID == *pid && expansion_.expandTimer) return;
  cancelExpandTimer();
  expansion_.scheduledExpansionPID = *pid;
  // The timer holds no ownership and remembers its session, so it neither keeps the controller
  // alive nor expands a row in a later session.
  std::weak_ptr<Switcher> weak = weak_from_this();
  const Uuid sessionID = session_.sessionID;
  const int32_t target = *pid;
  expansion_.expandTimer = executors_.main.addTimer(std::min(delay, 2.0), false, true, [weak, sessionID, target] {
    if (auto self = weak.lock()) self->expansionTimerFired(sessionID, target);
  });
}

void Switcher::expansionTimerFired(const Uuid& sessionID, int32_t pid) {
  expansion_.scheduledExpansionPID.reset();
  expansion_.expandTimer.reset();
  if (!active_ || session_.sessionID != sessionID || settings_.windowListLayout() || settings_.windowGridLayout())
    return;
  // The selection, layout and settings may have changed during the wait, so the conditions are
  // checked again rather than trusted from scheduling time.
  if (rowPID(session_.index) != pid || pid == expansion_.manuallyCollapsedPID || pid == expansion_.expandedPID) return;
  if (autoExpandSetting() == false || !qualifiesForExpansion(pid)) return;
  expansion_.expandedPID = pid;
  render();
  if (neighbours_.previews) neighbours_.previews->refreshPreviews();
}

void Switcher::collapseExpansion() {
  if (!expansion_.expandedPID) return;
  setSelectedBrowserTab(std::nullopt);
  const int32_t collapsed = *expansion_.expandedPID;
  // Remembered so that scheduleExpansion does not reopen the same application straight away.
  expansion_.manuallyCollapsedPID = collapsed;
  expansion_.expandedPID.reset();
  const auto visible = visibleIndices();
  // Once collapsed, an application shows only its first listed row. If its rows are 4, 5 and 6 and
  // 6 was selected, the selection moves to 4.
  if (std::find(visible.begin(), visible.end(), session_.index) == visible.end()) {
    for (int i : visible)
      if (session_.items[static_cast<size_t>(i)].pid() == collapsed) {
        session_.index = i;
        break;
      }
  }
  render();
}

}  // namespace velkor
