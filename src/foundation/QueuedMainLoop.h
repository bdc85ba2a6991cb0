#pragma once
// Shared part of the loops that keep their own schedule (the virtual-time loop
// and the thread-based loop): the locked timer queue, menu tracking and the
// identity of the main thread (the thread that created the loop).
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/MainLoop.h"
#include "foundation/TimerQueue.h"

namespace velkor {

class QueuedMainLoop : public MainLoop {
 public:
  void post(Task task) override;
  void postFirst(Task task) override;
  TimerId postAfter(double delaySeconds, Task task) override;
  TimerId addTimer(double interval, bool repeats, bool firesDuringMenuTracking, Task task) override;
  void cancel(TimerId id) override;
  bool isMainThread() const override;
  void setMenuTracking(bool active) override;
  bool isMenuTracking() const override;
  // Entries waiting to run, timers included.
  std::size_t pendingCount() const;

 protected:
  QueuedMainLoop() = default;
  // Throws std::logic_error off the main thread.
  void requireMainThread(const char* what) const;
  // Takes the next entry due at `now`, or nothing.
  std::optional<TimerQueue::Due> takeDue(double now);
  // Runs a taken entry; a repeating timer is re-armed even if the task throws.
  void runEntry(const TimerQueue::Due& entry);

  mutable std::mutex mutex_;
  std::condition_variable changed_;  // notified on every schedule change
  TimerQueue queue_;
  bool menuTracking_ = false;

 private:
  TimerId schedule(double delay, double interval, bool repeats, bool menu, Task task);

  std::thread::id mainThread_ = std::this_thread::get_id();
};

}  // namespace velkor
