/*
 * Matches history entries to windows and sorts by the newest entry that fits. Both variants note a
 * rank for each input position, the entry's place in the history, and rankedOrder turns the ranks
 * into the permutation by which the result is copied. An entry that fits no window, or more than
 * one, is passed over, so doubt costs a window its rank but not its presence in the list.
 */
#include "model/WindowRecency.h"

#include <algorithm>
#include <numeric>

#include "spaces/SpaceWindowIdentity.h"

namespace velkor {
namespace {

// Ranked positions first (smaller rank first), then unranked ones in input order.
std::vector<size_t> rankedOrder(const std::vector<std::optional<size_t>>& ranks) {
  std::vector<size_t> order(ranks.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Ranks of none, 2 and 0 give the order 2, 1, 0.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const auto& ra = ranks[a];
    const auto& rb = ranks[b];
    if (ra && rb && *ra != *rb) return *ra < *rb;
    if (ra.has_value() != rb.has_value()) return ra.has_value();
    return a < b;
  });
  return order;
}

// A window named by several entries keeps the smallest rank, which is its newest use.
void giveRank(std::optional<size_t>& slot, size_t rank) {
  if (!slot || rank < *slot) slot = rank;
}

}  // namespace

std::vector<AXElementRef> windowsByRecentUse(const std::vector<AXElementRef>& windows,
                                             const std::optional<ProcessIdentity>& process,
                                             const std::vector<RecentWindowEntry>& history,
                                             const WindowNumberLookup& windowNumber) {
  if (!process || history.empty()) return windows;
  std::vector<const RecentWindowEntry*> entries;
  for (const auto& entry : history) {
    if (entry.process == *process) entries.push_back(&entry);
  }
  if (entries.empty()) return windows;

  std::vector<std::optional<uint32_t>> numbers;
  numbers.reserve(windows.size());
  // An empty lookup yields no numbers, so nothing is ranked and the input order stands. All
  // numbers are read up front because the check for shared numbers below needs those of the other
  // windows too.
  for (const auto& window : windows) numbers.push_back(windowNumber ? windowNumber(window) : std::nullopt);

  std::vector<std::optional<size_t>> ranks(windows.size());
  for (size_t k = 0; k < entries.size(); ++k) {
    const auto& entry = *entries[k];
    if (!entry.element) continue;
    std::optional<size_t> match;
    bool ambiguous = false;
    // Runs through the whole list instead of stopping at the first hit: an element present twice
    // would leave open which place the entry means.
    for (size_t i = 0; i < windows.size(); ++i) {
      if (!axEqual(windows[i], entry.element)) continue;
      if (match) ambiguous = true;
      match = i;
    }
    if (!match || ambiguous) continue;
    const auto& number = numbers[*match];
    // Element and number both have to agree, so a window whose number could not be read stays
    // unranked.
    if (!number || *number != entry.id) continue;
    // A number that two elements report proves neither of them, even though the entry's element
    // matched just one.
    bool shared = false;
    for (size_t i = 0; i < windows.size(); ++i) {
      if (i != *match && numbers[i] == number) shared = true;
    }
    if (shared) continue;
    giveRank(ranks[*match], k);
  }

  std::vector<AXElementRef> ordered;
  ordered.reserve(windows.size());
  for (size_t i : rankedOrder(ranks)) ordered.push_back(windows[i]);
  return ordered;
}

std::vector<AXElementRef> windowsByRecentUse(const std::vector<AXElementRef>& windows,
                                             const std::optional<ProcessIdentity>& process,
                                             const std::vector<RecentWindowEntry>& history,
                                             const Accessibility& accessibility) {
  return windowsByRecentUse(windows, process, history, [&](const AXElementRef& element) {
    return SpaceWindowIdentity::resolve(accessibility, element);
  });
}

std::vector<WindowItem> windowsAcrossAppsByRecentUse(const std::vector<WindowItem>& rows,
                                                     const std::vector<RecentWindowEntry>& history) {
  std::vector<std::optional<size_t>> ranks(rows.size());
  // Here process and window number find the row, and the element then confirms it. Ranks are
  // places in the whole history, so windows of different applications can interleave.
  for (size_t k = 0; k < history.size(); ++k) {
    const auto& entry = history[k];
    if (!entry.element) continue;
    std::optional<size_t> candidate;
    bool ambiguous = false;
    for (size_t i = 0; i < rows.size(); ++i) {
      const auto& row = rows[i];
      if (!row.processIdentity || !(*row.processIdentity == entry.process)) continue;
      if (!row.serverWindowID || *row.serverWindowID != entry.id) continue;
      if (candidate) ambiguous = true;
      candidate = i;
    }
    if (!candidate || ambiguous) continue;
    const auto& row = rows[*candidate];
    // A row for a window on another Space holds no element and stays unranked, even when its
    // process and number fit.
    if (!row.window || !axEqual(row.window, entry.element)) continue;
    giveRank(ranks[*candidate], k);
  }
  std::vector<WindowItem> ordered;
  ordered.reserve(rows.size());
  for (size_t i : rankedOrder(ranks)) ordered.push_back(rows[i]);
  return ordered;
}

}  // namespace velkor
