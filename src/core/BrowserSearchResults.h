#pragma once
// The combined window and browser-tab results of a session's search, with a
// selection that survives refreshes: a tab row is found again by connection,
// browser and tab id (its snapshot token changes with every report), and a
// selected tab that disappeared is remembered as lost instead of silently
// moving the selection to another row.
#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "search/BrowserBridgeSelection.h"

namespace velkor {

// A window result holds a position in the session's rows.
struct SwitcherSearchWindow {
  int index = 0;
  friend bool operator==(const SwitcherSearchWindow&, const SwitcherSearchWindow&) = default;
};
using SwitcherSearchResult = std::variant<SwitcherSearchWindow, BrowserBridgeResult>;

// Same connection, browser instance and tab id; the snapshot token is ignored.
inline bool sameBrowserTab(const BrowserBridgeSelection& a, const BrowserBridgeSelection& b) {
  return a.connection == b.connection && a.browser == b.browser && a.tabID == b.tabID;
}

struct BrowserSearchResults {
  std::vector<SwitcherSearchResult> rows;
  // -1 while a lost tab selection is remembered; past the end of an empty
  // list means nothing is selected.
  int selected = 0;
  bool invalidatedTab = false;

  void replace(const std::vector<int>& windows, const std::vector<BrowserBridgeResult>& tabs, bool preservingSelection,
               const std::optional<BrowserBridgeSelection>& preferredTab) {
    std::optional<SwitcherSearchResult> previous;
    if (preservingSelection && selected >= 0 && selected < static_cast<int>(rows.size()))
      previous = rows[static_cast<size_t>(selected)];
    rows.clear();
    rows.reserve(windows.size() + tabs.size());
    for (int i : windows) rows.emplace_back(SwitcherSearchWindow{i});
    for (const auto& t : tabs) rows.emplace_back(t);
    if (preferredTab) {
      if (auto at = uniqueTabRow(*preferredTab)) {
        auto row = rows[*at];
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*at));
        rows.insert(rows.begin(), std::move(row));
      }
    }
    if (!preservingSelection) {
      selected = 0;
      invalidatedTab = false;
    } else if (invalidatedTab) {
      selected = -1;
    } else if (!previous) {
      selected = 0;
    } else if (auto* tab = std::get_if<BrowserBridgeResult>(&*previous)) {
      if (auto at = uniqueTabRow(tab->selection)) {
        selected = static_cast<int>(*at);
      } else {
        selected = -1;
        invalidatedTab = true;
      }
    } else {
      selected = 0;
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == *previous) {
          selected = static_cast<int>(i);
          break;
        }
    }
  }

  // Wraps any step; right after the tab selection was lost, forward starts at
  // the first row and backward at the last.
  void move(int step) {
    const int n = static_cast<int>(rows.size());
    if (n == 0 || step == 0) return;
    if (invalidatedTab) {
      selected = step >= 1 ? (step - 1) % n : (n + (step % n)) % n;
      invalidatedTab = false;
      return;
    }
    selected = ((selected + (step % n)) % n + n) % n;
  }
  bool select(int position) {
    if (position < 0 || position >= static_cast<int>(rows.size())) return false;
    selected = position;
    invalidatedTab = false;
    return true;
  }
  bool shouldPreserveTabSelection() const {
    if (invalidatedTab) return true;
    if (selected < 0 || selected >= static_cast<int>(rows.size())) return false;
    return std::holds_alternative<BrowserBridgeResult>(rows[static_cast<size_t>(selected)]);
  }

 private:
  // The one row naming this tab; none when no row or several rows do.
  std::optional<size_t> uniqueTabRow(const BrowserBridgeSelection& tab) const {
    std::optional<size_t> found;
    for (size_t i = 0; i < rows.size(); ++i) {
      auto* r = std::get_if<BrowserBridgeResult>(&rows[i]);
      if (!r || !sameBrowserTab(r->selection, tab)) continue;
      if (found) return std::nullopt;
      found = i;
    }
    return found;
  }
};

}  // namespace velkor
