/*
 * Runs queued entries on the main thread and sleeps on a condition variable until one is due or
 * something changes. run() and runNested() share runUntil(), which picks an entry under the mutex
 * and runs it after letting go, so a task can itself call quit().
 */
#include "foundation/EventMainLoop.h"

#include <chrono>

namespace velkor {

EventMainLoop::~EventMainLoop() = default;

void EventMainLoop::run() {
  requireMainThread("EventMainLoop::run");
  // The destructor clears the flag even when a task throws. runNested() leaves it set, so the
  // enclosing run() ends too.
  struct ClearQuit {
    EventMainLoop& loop;
    ~ClearQuit() {
      std::lock_guard lock(loop.mutex_);
      loop.quitRequested_ = false;
    }
  };
  ClearQuit clear{*this};
  runUntil(nullptr);
}

void EventMainLoop::quit() {
  std::lock_guard lock(mutex_);
  quitRequested_ = true;
  changed_.notify_all();
}

bool EventMainLoop::runNested(const std::function<bool()>& done) {
  requireMainThread("EventMainLoop::runNested");
  return runUntil(&done);
}

bool EventMainLoop::runUntil(const std::function<bool()>* done) {
  for (;;) {
    if (done && (*done)()) return true;
    std::optional<TimerQueue::Due> entry;
    {
      std::unique_lock lock(mutex_);
      if (quitRequested_) return false;
      entry = queue_.popDue(clock_.now(), menuTracking_);
      if (!entry) {
        if (auto next = queue_.nextDue(menuTracking_)) {
          changed_.wait_for(lock, std::chrono::duration<double>(*next - clock_.now()));
        } else {
          changed_.wait(lock);
        }
        // Whatever ended the wait, done, the quit flag and the queue are all checked afresh.
        continue;
      }
    }
    runEntry(*entry);
  }
}

}  // namespace velkor
