#include "model/WindowItem.h"

#include <limits>

namespace velkor {

int32_t WindowItem::pid() const {
  if (processIdentity) return processIdentity->pid;
  if (placeholderPID) return *placeholderPID;
  return app ? app->processIdentifier() : 0;
}

int32_t placeholderPID(size_t position) {
  constexpr int64_t lowest = std::numeric_limits<int32_t>::min();
  // Positions beyond any real application list saturate rather than wrap.
  if (position > static_cast<size_t>(-lowest - 2)) return static_cast<int32_t>(lowest);
  return static_cast<int32_t>(-(static_cast<int64_t>(position) + 2));
}

}  // namespace velkor
