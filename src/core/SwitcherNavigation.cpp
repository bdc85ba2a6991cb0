// Selection, navigation stops, jumps and the automatic expansion.
#include <algorithm>
#include <cmath>

#include "core/Switcher.h"
#include "core/SwitcherSelection.h"
#include "platform/PreferenceReaders.h"

namespace velkor {

namespace {

int wrapIndex(int value, int n) { return ((value % n) + n) % n; }

bool blankText(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

}  // namespace

std::vector<int> Switcher::visibleIndices() const {
  std::optional<std::vector<int>> matches;
  if (search.searching && !blankText(search.searchText)) matches = search.searchMatches;
  std::vector<int32_t> apps;
  apps.reserve(session.items.size());
  for (const auto& row : session.items) apps.push_back(row.pid());
  const bool flat = settings_.windowListLayout() || settings_.windowGridLayout();
  return SwitcherSelection::visibleIndices(apps, expansion.expandedPID, flat, matches);
}

std::vector<BrowserTrayTarget> Switcher::trayNavigation() const {
  std::vector<BrowserTrayTarget> stops;
  const auto visible = visibleIndices();
  for (int i : visible) stops.emplace_back(TrayWindow{i});
  if (search.searching || settings_.windowListLayout() || settings_.windowGridLayout() || !expansion.expandedPID)
    return stops;
  std::optional<size_t> last;
  for (size_t k = 0; k < visible.size(); ++k)
    if (session.items[static_cast<size_t>(visible[k])].pid() == *expansion.expandedPID) last = k;
  if (!last || !neighbours_.browserTabs) return stops;
  auto tabs = neighbours_.browserTabs->browserTabs(*expansion.expandedPID);
  if (tabs.size() < 2) return stops;
  std::vector<BrowserTrayTarget> tabStops;
  for (const auto& t : tabs) tabStops.emplace_back(t.selection);
  stops.insert(stops.begin() + static_cast<std::ptrdiff_t>(*last + 1), tabStops.begin(), tabStops.end());
  return stops;
}

std::optional<std::string> Switcher::selectionBadge(int position) const {
  if (!settings_.featureEnabled("navigation") || position < 0 || position > 9) return std::nullopt;
  std::string prefix;
  if (search.searching) {
    auto modifier = SwitcherSelection::searchNumberModifier(session.sessionModifier);
    if (!modifier) return std::nullopt;
    prefix = modifier->symbol;
  } else if (settings_.featureEnabled("search") &&
             readBool(preferences_.get("search.typeToSearch")).value_or(false)) {
    prefix = "/";
  }
  const int number = position + 1;
  return prefix + (number == 10 ? std::string("0") : std::to_string(number));
}

void Switcher::move(int step) {
  if (search.searching && search.combinedSearchVisible) {
    refresh.displayRefreshNeedsSelection = false;
    search.combinedSearch.move(step);
    render();
    return;
  }
  const auto stops = trayNavigation();
  const bool hasTab = std::any_of(stops.begin(), stops.end(),
                                  [](const BrowserTrayTarget& s) { return std::holds_alternative<BrowserBridgeSelection>(s); });
  const std::optional<int32_t> before = rowPID(session.index);
  if (hasTab) {
    BrowserTrayTarget current = search.selectedBrowserTab ? BrowserTrayTarget(*search.selectedBrowserTab)
                                                          : BrowserTrayTarget(TrayWindow{session.index});
    auto at = std::find(stops.begin(), stops.end(), current);
    if (at == stops.end()) {
      setSelectedBrowserTab(std::nullopt);
      render();
      return;
    }
    refresh.displayRefreshNeedsSelection = false;
    const int n = static_cast<int>(stops.size());
    const auto& target = stops[static_cast<size_t>(wrapIndex(static_cast<int>(at - stops.begin()) + step, n))];
    if (auto* tab = std::get_if<BrowserBridgeSelection>(&target)) {
      setSelectedBrowserTab(*tab);
    } else {
      session.index = std::get<TrayWindow>(target).index;
      setSelectedBrowserTab(std::nullopt);
      if (rowPID(session.index) != before) {
        expansion.expandedPID.reset();
        expansion.manuallyCollapsedPID.reset();
      }
    }
    render();
    scheduleExpansion();
    return;
  }
  setSelectedBrowserTab(std::nullopt);
  const auto visible = visibleIndices();
  auto at = std::find(visible.begin(), visible.end(), session.index);
  if (at == visible.end()) return;
  refresh.displayRefreshNeedsSelection = false;
  const int n = static_cast<int>(visible.size());
  session.index = visible[static_cast<size_t>(wrapIndex(static_cast<int>(at - visible.begin()) + step, n))];
  if (rowPID(session.index) != before) {
    expansion.expandedPID.reset();
    expansion.manuallyCollapsedPID.reset();
  }
  render();
  scheduleExpansion();
}

void Switcher::applyPendingSearchNavigation() {
  int count = pending.pendingSearchSteps;
  pending.pendingSearchSteps = 0;
  if (!active_ || !search.searching || !search.searchMatched || count == 0) return;
  const int n = search.combinedSearchVisible ? static_cast<int>(search.combinedSearch.rows.size())
                                             : static_cast<int>(visibleIndices().size());
  if (n == 0) return;
  if (!search.combinedSearchVisible) count %= n;
  move(count);
}

void Switcher::jump(NavigationJump::Direction direction) {
  if (search.searching && search.combinedSearchVisible) {
    std::vector<int32_t> apps;
    for (const auto& row : search.combinedSearch.rows) {
      if (auto* tab = std::get_if<BrowserBridgeResult>(&row)) {
        apps.push_back(tab->selection.browser.processID);
      } else {
        apps.push_back(rowPID(std::get<SwitcherSearchWindow>(row).index).value_or(0));
      }
    }
    auto to = NavigationJump::destination(apps, search.combinedSearch.selected, direction);
    if (!to || *to < 0 || *to >= static_cast<int>(apps.size())) return;
    search.combinedSearch.selected = *to;
    search.combinedSearch.invalidatedTab = false;
    refresh.displayRefreshNeedsSelection = false;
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
  BrowserTrayTarget current = search.selectedBrowserTab ? BrowserTrayTarget(*search.selectedBrowserTab)
                                                        : BrowserTrayTarget(TrayWindow{session.index});
  std::optional<int> selected;
  if (auto at = std::find(stops.begin(), stops.end(), current); at != stops.end())
    selected = static_cast<int>(at - stops.begin());
  auto to = NavigationJump::destination(apps, selected, direction);
  if (!to || *to < 0 || *to >= static_cast<int>(stops.size())) return;
  const int32_t before = rowPID(session.index).value_or(0);
  const auto& target = stops[static_cast<size_t>(*to)];
  if (auto* tab = std::get_if<BrowserBridgeSelection>(&target)) {
    setSelectedBrowserTab(*tab);
  } else {
    const int i = std::get<TrayWindow>(target).index;
    if (i < 0 || i >= static_cast<int>(session.items.size())) return;
    session.index = i;
    setSelectedBrowserTab(std::nullopt);
  }
  if (rowPID(session.index).value_or(0) != before) {
    expansion.expandedPID.reset();
    expansion.manuallyCollapsedPID.reset();
  }
  refresh.displayRefreshNeedsSelection = false;
  render();
  scheduleExpansion();
}

void Switcher::cancelExpandTimer() {
  if (expansion.expandTimer) executors_.main.cancel(*expansion.expandTimer);
  expansion.scheduledExpansionPID.reset();
}

std::optional<bool> Switcher::autoExpandSetting() const {
  if (!settings_.featureEnabled("appearance")) return std::nullopt;
  auto feature = plugins_.feature("appearance");
  if (!feature) return std::nullopt;
  auto value = feature->find("autoExpand");
  if (value == feature->end()) return std::nullopt;
  return readBool(value->second);
}

bool Switcher::qualifiesForExpansion(int32_t pid) const {
  int windows = 0;
  for (const auto& row : session.items)
    if (row.pid() == pid && row.representsWindow()) ++windows;
  if (windows >= 2) return true;
  return neighbours_.browserTabs && neighbours_.browserTabs->browserTabs(pid).size() >= 2;
}

void Switcher::scheduleExpansion() {
  if (active_ && settings_.appsOnlyLayout()) {
    cancelExpandTimer();
    expansion.expandTimer.reset();
    expansion.expandedPID.reset();
    return;
  }
  if (settings_.windowGridLayout()) {
    cancelExpandTimer();
    if (auto pid = rowPID(session.index)) {
      expansion.expandedPID = *pid;
      if (neighbours_.previews) neighbours_.previews->refreshPreviews();
    }
    return;
  }
  if (settings_.windowListLayout()) {
    cancelExpandTimer();
    return;
  }
  auto pid = rowPID(session.index);
  if (!active_ || !pid || autoExpandSetting() == false || *pid == expansion.manuallyCollapsedPID ||
      *pid == expansion.expandedPID || !qualifiesForExpansion(*pid)) {
    cancelExpandTimer();
    return;
  }
  double delay = 0;
  if (settings_.featureEnabled("appearance")) {
    if (auto stored = readDouble(preferences_.get("appearance.expandDelay"))) {
      delay = *stored;
    } else if (auto feature = plugins_.feature("appearance")) {
      if (auto value = feature->find("expandDelay"); value != feature->end())
        delay = readDouble(value->second).value_or(0);
    }
  }
  if (!std::isfinite(delay) || std::min(delay, 2.0) <= 0) {
    cancelExpandTimer();
    expansion.expandedPID = *pid;
    render();
    if (neighbours_.previews) neighbours_.previews->refreshPreviews();
    return;
  }
  if (expansion.scheduledExpansionPID == *pid && expansion.expandTimer) return;
  cancelExpandTimer();
  expansion.scheduledExpansionPID = *pid;
  std::weak_ptr<Switcher> weak = weak_from_this();
  const Uuid sessionID = session.sessionID;
  const int32_t target = *pid;
  expansion.expandTimer = executors_.main.addTimer(std::min(delay, 2.0), false, true, [weak, sessionID, target] {
    if (auto self = weak.lock()) self->expansionTimerFired(sessionID, target);
  });
}

void Switcher::expansionTimerFired(const Uuid& sessionID, int32_t pid) {
  expansion.scheduledExpansionPID.reset();
  expansion.expandTimer.reset();
  if (!active_ || session.sessionID != sessionID || settings_.windowListLayout() || settings_.windowGridLayout())
    return;
  if (rowPID(session.index) != pid || pid == expansion.manuallyCollapsedPID || pid == expansion.expandedPID) return;
  if (autoExpandSetting() == false || !qualifiesForExpansion(pid)) return;
  expansion.expandedPID = pid;
  render();
  if (neighbours_.previews) neighbours_.previews->refreshPreviews();
}

void Switcher::collapseExpansion() {
  if (!expansion.expandedPID) return;
  setSelectedBrowserTab(std::nullopt);
  const int32_t collapsed = *expansion.expandedPID;
  expansion.manuallyCollapsedPID = collapsed;
  expansion.expandedPID.reset();
  const auto visible = visibleIndices();
  if (std::find(visible.begin(), visible.end(), session.index) == visible.end()) {
    for (int i : visible)
      if (session.items[static_cast<size_t>(i)].pid() == collapsed) {
        session.index = i;
        break;
      }
  }
  render();
}

}  // namespace velkor
