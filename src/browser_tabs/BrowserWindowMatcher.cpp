/*
 * Decides by position and size whether a tab's window is an included native window. The test first
 * narrows both lists to the tab's browser process, then requires exactly one native window for
 * each reported one, and only then looks at the tab's own match. The index lookup repeats that
 * whole test before it searches. No state is kept between calls, so both lists should describe the
 * same moment.
 */
#include "browser_tabs/BrowserWindowMatcher.h"

#include <array>
#include <cmath>
#include <map>
#include <utility>

namespace velkor::BrowserWindowMatcher {
namespace {

using Bounds = std::array<double, 4>;

// The origin may be negative, as on a display left of the main one, but width and height must be
// above zero.
bool validBounds(const Bounds& b) {
  for (double v : b)
    if (!std::isfinite(v) || std::fabs(v) > 1'000'000) return false;
  return b[2] > 0 && b[3] > 0;
}

Bounds boundsOf(const Rect& r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }

// Each of the four values is compared by itself: 100 and 102 are close, 100 and 102.5 are not. The
// negated form makes a NaN count as not close.
bool close(const Bounds& a, const Bounds& b) {
  for (size_t i = 0; i < 4; ++i)
    if (!(std::fabs(a[i] - b[i]) <= tolerance)) return false;
  return true;
}

bool sameRow(const BrowserBridgeResult& a, const BrowserBridgeResult& b) {
  return a.selection == b.selection && a.tab == b.tab;
}

using WindowKey = std::pair<Uuid, int64_t>;
// The connection is part of the key, so equal window numbers from two connections stay separate
// windows.
WindowKey keyOf(const BrowserBridgeResult& row) { return {row.selection.connection, row.tab.windowID}; }

}  // namespace

bool valid(const Rect& rect) { return validBounds(boundsOf(rect)); }

bool sameNativeFrame(const Rect& a, const Rect& b) { return valid(a) && valid(b) && close(boundsOf(a), boundsOf(b)); }

bool included(const BrowserBridgeResult& result, const std::vector<BrowserBridgeResult>& allTabs,
              const std::vector<BrowserNativeWindow>& native) {
  const int32_t pid = result.selection.browser.processID;
  std::vector<const BrowserBridgeResult*> tabs;
  for (const auto& row : allTabs)
    if (row.selection.browser.processID == pid) tabs.push_back(&row);
  std::vector<const BrowserNativeWindow*> windows;
  for (const auto& w : native)
    if (w.pid == pid) windows.push_back(&w);
  if (tabs.empty() || windows.empty() || windows.size() > maxNativeWindows) return false;
  // One row with incomplete or invalid bounds rejects the whole process, even if the tab asked
  // about is fine.
  for (const auto* row : tabs)
    if (!row->completeWindows || !row->tab.bounds || !validBounds(*row->tab.bounds)) return false;
  for (const auto* w : windows)
    if (!w->frame || !valid(*w->frame)) return false;
  if (!result.tab.bounds || !validBounds(*result.tab.bounds)) return false;
  const Bounds own = *result.tab.bounds;
  bool member = false;
  for (const auto* row : tabs) member = member || sameRow(*row, result);
  if (!member) return false;

  // One entry per extension window; all its tabs must agree on its bounds.
  std::map<WindowKey, Bounds> groups;
  std::vector<WindowKey> order;
  for (const auto* row : tabs) {
    auto key = keyOf(*row);
    auto it = groups.find(key);
    if (it != groups.end() && !close(it->second, *row->tab.bounds)) return false;
    if (it == groups.end()) order.push_back(key);
    groups[key] = *row->tab.bounds;
  }
  // Two reported windows against three native ones may pass; three against two cannot.
  if (groups.size() > windows.size()) return false;
  for (const auto& [key, bounds] : groups) {
    for (const auto& [other, otherBounds] : groups)
      if (other != key && close(bounds, otherBounds)) return false;
    size_t matches = 0;
    // Matches are counted to the end, since a second one is as disqualifying as none.
    for (const auto* w : windows) matches += close(boundsOf(*w->frame), bounds) ? 1 : 0;
    if (matches != 1) return false;
  }
  const WindowKey ownKey = keyOf(result);
  for (const auto* row : tabs) {
    if (close(*row->tab.bounds, own) && keyOf(*row) != ownKey) return false;
    if (keyOf(*row) == ownKey && !close(*row->tab.bounds, own)) return false;
  }
  const BrowserNativeWindow* match = nullptr;
  for (const auto* w : windows) {
    if (!close(boundsOf(*w->frame), own)) continue;
    if (match) return false;
    match = w;
  }
  return match && match->included;
}

// The position returned refers to the caller's full native list, with other processes' windows
// still counted.
std::optional<size_t> index(const BrowserBridgeResult& result, const std::vector<BrowserBridgeResult>& allTabs,
                            const std::vector<BrowserNativeWindow>& native) {
  if (!included(result, allTabs, native) || !result.tab.bounds) return std::nullopt;
  for (size_t i = 0; i < native.size(); ++i)
    if (native[i].pid == result.selection.browser.processID && native[i].frame &&
        close(boundsOf(*native[i].frame), *result.tab.bounds))
      return i;
  return std::nullopt;
}

}  // namespace velkor::BrowserWindowMatcher
