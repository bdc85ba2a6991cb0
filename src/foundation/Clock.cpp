/*
 * Gives time as fractional seconds, either from the system's steady and wall clocks or from a
 * stored number guarded by a mutex.
 */
#include "foundation/Clock.h"

#include <chrono>

namespace velkor {

double SystemClock::now() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double SystemClock::wallTime() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

double VirtualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

double VirtualClock::wallTime() const {
  std::lock_guard lock(mutex_);
  // With the default start of 1000 and wallStart of 1.8e9 the offset is 1799999000, and both times
  // move together.
  return now_ + wallOffset_;
}

void VirtualClock::set(double seconds) {
  std::lock_guard lock(mutex_);
  if (seconds > now_) now_ = seconds;  // never backwards: it is monotonic
}

void VirtualClock::advance(double seconds) {
  std::lock_guard lock(mutex_);
  if (seconds > 0) now_ += seconds;
}

}  // namespace velkor
