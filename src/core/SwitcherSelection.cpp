/*
 * Pure index arithmetic for the switcher's rows and number keys, with no state of its own. Rows
 * are described by parallel lists, one entry for each row, and results are indices into them.
 * Visible rows are worked out first, and a number is then resolved against that list.
 */
#include "core/SwitcherSelection.h"

#include <array>
#include <set>
#include <utility>

namespace velkor::SwitcherSelection {

std::vector<int> visibleIndices(const std::vector<int32_t>& apps, std::optional<int32_t> expanded, bool flat,
                                const std::optional<std::vector<int>>& searchMatches) {
  std::vector<int> base;
  const int count = static_cast<int>(apps.size());
  if (searchMatches) {
    // Matches keep their search order, and stale indices are dropped.
    for (int i : *searchMatches)
      if (i >= 0 && i < count) base.push_back(i);
  } else {
    base.reserve(apps.size());
    for (int i = 0; i < count; ++i) base.push_back(i);
  }
  if (flat) return base;
  std::vector<int> out;
  std::set<int32_t> seen;
  for (int i : base) {
    const int32_t pid = apps[static_cast<size_t>(i)];
    // For processes 7, 7, 9 with nothing expanded, rows 0 and 2 remain; with 7 expanded, all three
    // do.
    const bool first = seen.insert(pid).second;
    if (first || (expanded && *expanded == pid)) out.push_back(i);
  }
  return out;
}

std::optional<int> singleWindowIndex(int32_t app, const std::vector<int32_t>& apps, const std::vector<bool>& windows,
                                     const std::optional<std::vector<bool>>& unknown) {
  if (apps.size() != windows.size()) return std::nullopt;
  if (unknown && unknown->size() != apps.size()) return std::nullopt;
  std::optional<int> found;
  int count = 0;
  for (size_t i = 0; i < apps.size(); ++i) {
    if (apps[i] != app) continue;
    // One unknown row of this application makes the count unreliable, so there is no answer.
    if (unknown && (*unknown)[i]) return std::nullopt;
    if (windows[i]) {
      ++count;
      found = static_cast<int>(i);
    }
  }
  return count == 1 ? found : std::nullopt;
}

// The codes do not rise with the digits (23 gives 5, 22 gives 6), so they are looked up rather
// than computed.
std::optional<int> number(int64_t key) {
  static constexpr std::array<std::pair<int64_t, int>, 10> table{
      {{18, 1}, {19, 2}, {20, 3}, {21, 4}, {23, 5}, {22, 6}, {26, 7}, {28, 8}, {25, 9}, {29, 10}}};
  for (const auto& [code, n] : table)
    if (code == key) return n;
  return std::nullopt;
}

std::optional<int> index(int number, const std::vector<int>& visible) {
  // `number` counts from 1, so 10 needs ten visible rows.
  if (number < 1 || number > 10 || static_cast<size_t>(number) > visible.size()) return std::nullopt;
  return visible[static_cast<size_t>(number - 1)];
}

std::optional<NumberModifier> searchNumberModifier(uint64_t session) {
  static const std::array<NumberModifier, 3> table{{{0x40000, "\u2303"}, {0x80000, "\u2325"}, {0x100000, "\u2318"}}};
  for (const auto& entry : table)
    if ((entry.flag & ~session) != 0) return entry;
  return std::nullopt;
}

}  // namespace velkor::SwitcherSelection
