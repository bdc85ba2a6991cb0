/*
 * Sets and reads the flag under withLock()'s mutex, so isCancelled() also waits for a running
 * body.
 */
#include "foundation/Gate.h"

namespace velkor {

void Gate::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
}

bool Gate::isCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

}  // namespace velkor
