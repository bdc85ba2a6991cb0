#pragma once
// Pure rules of the session's selection: which rows the panel shows, the
// number keys and the modifier that accompanies them while searching.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkor::SwitcherSelection {

// Visible row indices in display order. Without `flat`, each application shows
// its first row (in walk order) and the expanded application all of its rows.
std::vector<int> visibleIndices(const std::vector<int32_t>& apps, std::optional<int32_t> expanded, bool flat,
                                const std::optional<std::vector<int>>& searchMatches);

// The application's only real window row; none when it has none, several, or
// any of its rows was unreadable.
std::optional<int> singleWindowIndex(int32_t app, const std::vector<int32_t>& apps, const std::vector<bool>& windows,
                                     const std::optional<std::vector<bool>>& unknown);

// The number-row keys 1 to 9 and 0 (as 10).
std::optional<int> number(int64_t key);

// The row picked by number n (1 to 10) among the visible rows.
std::optional<int> index(int number, const std::vector<int>& visible);

struct NumberModifier {
  uint64_t flag = 0;
  std::string symbol;
  friend bool operator==(const NumberModifier&, const NumberModifier&) = default;
};

// The first of control, option, command not held by the session's modifier.
std::optional<NumberModifier> searchNumberModifier(uint64_t session);

}  // namespace velkor::SwitcherSelection
