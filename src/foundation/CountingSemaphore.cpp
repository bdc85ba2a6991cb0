/*
 * Keeps a count under a mutex: signal raises it, and a successful wait takes one unit, sleeping on
 * the condition variable while there is none.
 */
#include "foundation/CountingSemaphore.h"

#include <chrono>

namespace velkor {

void CountingSemaphore::signal(std::size_t n) {
  // Notified under the lock: a woken waiter may destroy the semaphore at once.
  std::lock_guard lock(mutex_);
  count_ += n;
  if (n == 1) {
    available_.notify_one();
  } else {
    // Woken waiters recheck the count under the lock, and those that find it at zero sleep again.
    available_.notify_all();
  }
}

void CountingSemaphore::wait() {
  std::unique_lock lock(mutex_);
  available_.wait(lock, [&] { return count_ > 0; });
  --count_;
}

bool CountingSemaphore::wait(double seconds) {
  constexpr double longest = 1e7;  // keeps the conversion in range
  // Negative and NaN spans become 0, which makes the call a plain test of the count.
  double span = seconds > 0 ? (seconds < longest ? seconds : longest) : 0;
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(span));
  std::unique_lock lock(mutex_);
  if (!available_.wait_until(lock, deadline, [&] { return count_ > 0; })) return false;
  --count_;
  return true;
}

bool CountingSemaphore::tryWait() {
  std::lock_guard lock(mutex_);
  if (count_ == 0) return false;
  --count_;
  return true;
}

std::size_t CountingSemaphore::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace velkor
