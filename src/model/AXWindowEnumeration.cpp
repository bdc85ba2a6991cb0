/*
 * Fixes the claim order in the constructor, then hands it out one entry at a time under the lock,
 * so no position goes to two callers.
 */
#include "model/AXWindowEnumeration.h"

namespace velkor::AXWindowEnumeration {

// For count 4 and priority {2, 7, 2, 0} the order is 2, 0, 1, 3.
WorkQueue::WorkQueue(size_t count, const std::vector<int>& priority) {
  std::vector<bool> taken(count, false);
  indices_.reserve(count);
  for (int position : priority) {
    if (position < 0 || static_cast<size_t>(position) >= count || taken[position]) continue;
    taken[position] = true;
    indices_.push_back(static_cast<size_t>(position));
  }
  for (size_t position = 0; position < count; ++position) {
    if (!taken[position]) indices_.push_back(position);
  }
}

std::optional<size_t> WorkQueue::claim() {
  std::lock_guard guard(lock_);
  if (cursor_ >= indices_.size()) return std::nullopt;
  return indices_[cursor_++];
}

}  // namespace velkor::AXWindowEnumeration
