#include "panel/ResultClicks.h"

#include <algorithm>

namespace velkor::ResultClicks {

bool clickCombinedSearch(const SessionView& session, const ButtonSpec& button, BrowserSearchResults& combined,
                         const TargetIndex& targetIndex) {
  if (!session.active || !session.sessionPersistent || !session.searching || !session.combinedSearchVisible)
    return false;
  if (button.session != session.sessionID) return false;
  if (!button.result) return false;
  SwitcherSearchResult wanted = *button.result;
  if (std::holds_alternative<SwitcherSearchWindow>(wanted)) {
    if (!button.boundItem || !targetIndex) return false;
    // Rows may have moved since drawing: find the bound window afresh.
    auto found = targetIndex(*button.boundItem, !button.boundItem->representsWindow());
    if (!found) return false;
    wanted = SwitcherSearchWindow{*found};
  }
  auto it = std::find(combined.rows.begin(), combined.rows.end(), wanted);
  if (it == combined.rows.end()) return false;
  combined.selected = static_cast<int>(it - combined.rows.begin());
  combined.invalidatedTab = false;
  return true;
}

std::optional<BrowserBridgeSelection> clickBrowserTray(
    const SessionView& session, const ButtonSpec& button,
    const std::function<std::vector<BrowserBridgeResult>(int32_t)>& tabsOfPID) {
  if (!session.active || !session.sessionPersistent || session.searching) return std::nullopt;
  if (button.session != session.sessionID) return std::nullopt;
  if (!button.result) return std::nullopt;
  const auto* tab = std::get_if<BrowserBridgeResult>(&*button.result);
  if (!tab) return std::nullopt;
  if (!session.items || session.index < 0 || session.index >= static_cast<int>(session.items->size()))
    return std::nullopt;
  const int32_t pid = (*session.items)[static_cast<size_t>(session.index)].pid();
  if (!session.expandedPID || *session.expandedPID != pid) return std::nullopt;
  if (!tabsOfPID) return std::nullopt;
  const auto tabs = tabsOfPID(pid);
  if (std::find(tabs.begin(), tabs.end(), *tab) == tabs.end()) return std::nullopt;
  return tab->selection;
}

}  // namespace velkor::ResultClicks
