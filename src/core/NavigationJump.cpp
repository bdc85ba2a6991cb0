/*
 * Finds the stop a jump key leads to by scanning outwards from the selected stop until the process
 * number changes.
 */
#include "core/NavigationJump.h"

namespace velkor::NavigationJump {

std::optional<int> destination(const std::vector<int32_t>& apps, std::optional<int> selected, Direction direction) {
  const int n = static_cast<int>(apps.size());
  if (n == 0) return std::nullopt;
  if (direction == Direction::first) return 0;
  if (direction == Direction::last) return n - 1;
  const bool previous = direction == Direction::previousApplication;
  // With no usable selection, the jump enters the list from its far end or its start.
  if (!selected || *selected < 0 || *selected >= n) return previous ? n - 1 : 0;
  if (n == 1) return selected;
  const int32_t current = apps[static_cast<size_t>(*selected)];
  for (int k = 1; k < n; ++k) {
    // Adding n keeps the remainder from going negative: with n=5, stop 1 and k=3, (1-3+5)%5 gives
    // 3.
    const int candidate = previous ? (*selected - k + n) % n : (*selected + k) % n;
    if (apps[static_cast<size_t>(candidate)] != current) return candidate;
  }
  return selected;
}

}  // namespace velkor::NavigationJump
