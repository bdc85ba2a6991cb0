/*
 * Sorts record numbers rather than the records themselves: each record first gets its positions in
 * the pinned, dock and recent lists, and the branch chosen by the sort string turns those
 * positions into one comparable rank. Names are compared only between equal ranks, and the input
 * position settles equal names, so the result does not depend on how the sort works.
 */
#include "model/SwitcherAppOrdering.h"

#include <algorithm>
#include <climits>
#include <numeric>
#include <optional>
#include <utility>

#include "foundation/Text.h"

namespace velkor::SwitcherAppOrdering {
namespace {

// A value listed twice counts at its first position; a missing one gives none, so that each order
// decides where to put it.
template <typename List, typename Value>
std::optional<size_t> firstPosition(const List& list, const Value& value) {
  auto it = std::find(list.begin(), list.end(), value);
  if (it == list.end()) return std::nullopt;
  return static_cast<size_t>(it - list.begin());
}

struct Ranks {
  std::optional<size_t> pinned, dock, recency;
};

Ranks ranksOf(const SwitcherAppOrder& record, const std::vector<std::string>& pinned,
              const std::vector<RecentApplicationKey>& recent, const std::vector<std::string>& dock) {
  Ranks ranks;
  // Pins and dock entries are matched by bundle identifier, so a record without one gets neither
  // rank, whatever its name.
  if (record.bundle) {
    ranks.pinned = firstPosition(pinned, *record.bundle);
    ranks.dock = firstPosition(dock, *record.bundle);
  }
  if (record.key) ranks.recency = firstPosition(recent, *record.key);
  return ranks;
}

}  // namespace

std::vector<size_t> indices(const std::vector<SwitcherAppOrder>& records, const std::vector<std::string>& pinned,
                            const std::vector<RecentApplicationKey>& recent, const std::string& sortOrder,
                            const std::vector<std::string>& dock, std::string_view locale) {
  const size_t n = records.size();
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::vector<Ranks> ranks;
  ranks.reserve(n);
  for (const auto& record : records) ranks.push_back(ranksOf(record, pinned, recent, dock));

  auto localizedLess = [&](size_t a, size_t b) {
    int c = Text::localizedStandardCompare(records[a].name, records[b].name, locale);
    if (c != 0) return c < 0;
    return a < b;
  };

  if (sortOrder == "alphabetical") {
    // Unpinned records rank after every pinned position.
    auto rank = [&](size_t i) { return ranks[i].pinned.value_or(SIZE_MAX); };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      if (rank(a) != rank(b)) return rank(a) < rank(b);
      return localizedLess(a, b);
    });
    return order;
  }

  if (sortOrder == "dock") {
    // Pairs compare by group, then by place in the list: the second pin is {0, 1} and still
    // precedes the first dock entry, {1, 0}. Recently used and unlisted applications share group
    // 2, where SIZE_MAX puts the unlisted ones last.
    auto rank = [&](size_t i) -> std::pair<int, size_t> {
      if (ranks[i].pinned) return {0, *ranks[i].pinned};
      if (ranks[i].dock) return {1, *ranks[i].dock};
      if (ranks[i].recency) return {2, *ranks[i].recency};
      return {2, SIZE_MAX};
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      auto ra = rank(a), rb = rank(b);
      if (ra != rb) return ra < rb;
      return localizedLess(a, b);
    });
    return order;
  }

  // Recent order: names compare as plain composed code points, locale-free.
  // UTF-8 byte order is code point order, so composed forms compare bytewise.
  std::vector<std::string> composed;
  composed.reserve(n);
  for (const auto& record : records) composed.push_back(Text::toNfc(record.name));
  // Recent applications continue the numbering after the pins: with 3 pins, recent positions 0 and
  // 1 rank 3 and 4. An application in neither list ranks 1000003, behind them as long as the
  // recent list has no more than a million entries.
  const long long unlisted = static_cast<long long>(pinned.size()) + 1000000;
  auto rank = [&](size_t i) -> long long {
    if (records[i].isFrontmost) return -1;
    if (ranks[i].pinned) return static_cast<long long>(*ranks[i].pinned);
    if (ranks[i].recency) return static_cast<long long>(pinned.size() + *ranks[i].recency);
    return unlisted;
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    auto ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    if (composed[a] == composed[b]) return a < b;
    return composed[a] < composed[b];
  });
  return order;
}

}  // namespace velkor::SwitcherAppOrdering
