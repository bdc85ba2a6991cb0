#include "window_commands/WindowCommandGate.h"

#include <utility>

namespace velkor {

void WindowCommandGate::cancel() {
  std::function<void()> action;
  {
    std::lock_guard guard(lock_);
    if (cancelled_) return;
    cancelled_ = true;
    action = std::exchange(cancellation_, nullptr);
  }
  if (action) action();
}

bool WindowCommandGate::isCancelled() const {
  std::lock_guard guard(lock_);
  return cancelled_;
}

void WindowCommandGate::setCancellation(std::function<void()> action) {
  {
    std::lock_guard guard(lock_);
    if (!cancelled_) {
      cancellation_ = std::move(action);
      return;
    }
  }
  if (action) action();
}

}  // namespace velkor
