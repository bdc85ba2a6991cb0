#include "foundation/VirtualMainLoop.h"

#include <chrono>

namespace velkor {

VirtualMainLoop::VirtualMainLoop() : ownClock_(std::make_unique<VirtualClock>()), clock_(ownClock_.get()) {}

VirtualMainLoop::VirtualMainLoop(VirtualClock& clock) : clock_(&clock) {}

VirtualMainLoop::~VirtualMainLoop() = default;

std::size_t VirtualMainLoop::advance(double seconds) {
  requireMainThread("VirtualMainLoop::advance");
  const double target = clock_->now() + (seconds > 0 ? seconds : 0);
  std::size_t ran = 0;
  while (auto entry = takeDue(target)) {
    clock_->set(entry->due);  // never moves backwards
    ++ran;
    runEntry(*entry);
  }
  clock_->set(target);
  return ran;
}

std::size_t VirtualMainLoop::runUntilIdle() { return advance(0); }

bool VirtualMainLoop::runNested(const std::function<bool()>& done) {
  requireMainThread("VirtualMainLoop::runNested");
  const double limit = clock_->now() + nestedRunLimit_;
  for (;;) {
    if (done()) return true;
    if (auto entry = takeDue(clock_->now())) {
      runEntry(*entry);
      continue;
    }
    std::optional<double> next;
    {
      std::lock_guard lock(mutex_);
      next = queue_.nextDue(menuTracking_);
    }
    if (!next || *next > limit) return false;
    clock_->set(*next);
  }
}

bool VirtualMainLoop::waitUntilPending(std::size_t count, double realTimeoutSeconds) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(realTimeoutSeconds),
                           [&] { return queue_.size() >= count; });
}

}  // namespace velkor
