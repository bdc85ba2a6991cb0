#pragma once
// A counting semaphore with timed waits. Waits are in real time: a blocked
// thread cannot be woken by virtual time, so tests drive timing through the
// loops instead and use this only where real threads meet.
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace velkor {

class CountingSemaphore {
 public:
  explicit CountingSemaphore(std::size_t initial = 0) : count_(initial) {}
  CountingSemaphore(const CountingSemaphore&) = delete;
  CountingSemaphore& operator=(const CountingSemaphore&) = delete;

  void signal(std::size_t n = 1);
  void wait();
  // False when the time ran out first (the count is then untouched).
  bool wait(double seconds);
  bool tryWait();
  std::size_t count() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable available_;
  std::size_t count_;
};

}  // namespace velkor
