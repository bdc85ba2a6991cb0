#include "foundation/QueuedMainLoop.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace velkor {

TimerId QueuedMainLoop::schedule(double delay, double interval, bool repeats, bool menu, Task task) {
  double due = clock().now() + std::max(delay, 0.0);
  // Notified under the lock: a woken waiter may destroy the loop at once.
  std::lock_guard lock(mutex_);
  TimerId id = queue_.add(due, interval, repeats, menu, std::move(task));
  changed_.notify_all();
  return id;
}

void QueuedMainLoop::post(Task task) { schedule(0, 0, false, true, std::move(task)); }

void QueuedMainLoop::postFirst(Task task) {
  const double now = clock().now();
  std::lock_guard lock(mutex_);
  queue_.addFirst(now, std::move(task));
  changed_.notify_all();
}

TimerId QueuedMainLoop::postAfter(double delaySeconds, Task task) {
  return schedule(delaySeconds, 0, false, true, std::move(task));
}

TimerId QueuedMainLoop::addTimer(double interval, bool repeats, bool firesDuringMenuTracking, Task task) {
  return schedule(interval, interval, repeats, firesDuringMenuTracking, std::move(task));
}

void QueuedMainLoop::cancel(TimerId id) {
  std::shared_ptr<Task> dropped;  // destroyed after unlocking: it may post
  {
    std::lock_guard lock(mutex_);
    dropped = queue_.cancel(id);
    changed_.notify_all();
  }
}

bool QueuedMainLoop::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

void QueuedMainLoop::setMenuTracking(bool active) {
  requireMainThread("setMenuTracking");
  std::lock_guard lock(mutex_);
  menuTracking_ = active;
  changed_.notify_all();
}

bool QueuedMainLoop::isMenuTracking() const {
  std::lock_guard lock(mutex_);
  return menuTracking_;
}

std::size_t QueuedMainLoop::pendingCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void QueuedMainLoop::requireMainThread(const char* what) const {
  if (!isMainThread()) throw std::logic_error(std::string(what) + " called off the main thread");
}

std::optional<TimerQueue::Due> QueuedMainLoop::takeDue(double now) {
  std::lock_guard lock(mutex_);
  return queue_.popDue(now, menuTracking_);
}

void QueuedMainLoop::runEntry(const TimerQueue::Due& entry) {
  struct Rearm {
    QueuedMainLoop& loop;
    TimerId id;
    ~Rearm() {
      double now = loop.clock().now();
      std::lock_guard lock(loop.mutex_);
      loop.queue_.finish(id, now);
      loop.changed_.notify_all();
    }
  } rearm{*this, entry.id};
  (*entry.task)();
}

}  // namespace velkor
