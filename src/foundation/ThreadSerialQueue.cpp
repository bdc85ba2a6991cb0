#include "foundation/ThreadSerialQueue.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/TimerQueue.h"

namespace velkor {

// Shared with the thread, which may outlive the queue object.
struct ThreadSerialQueue::Core {
  SystemClock systemClock;
  const Clock* clock = nullptr;
  std::string name;
  std::mutex mutex;
  std::condition_variable changed;
  TimerQueue queue;
  bool released = false;
  bool running = false;   // the thread is in a task
  bool retiring = false;  // the thread leaves at its next wait (a renewal)
  std::thread thread;

  // mutex held.
  void start(const std::shared_ptr<Core>& self) {
    thread = std::thread([self] { self->work(); });
    // Linux limits thread names to 15 bytes; they only help debugging.
    pthread_setname_np(thread.native_handle(), name.substr(0, 15).c_str());
  }

  void work() {
    for (;;) {
      std::optional<TimerQueue::Due> entry;
      {
        std::unique_lock lock(mutex);
        running = false;
        for (;;) {
          if (retiring) return;
          entry = queue.popDue(clock->now(), false);
          if (entry) break;
          auto next = queue.nextDue(false);
          if (!next && released) return;
          if (next) {
            changed.wait_for(lock, std::chrono::duration<double>(*next - clock->now()));
          } else {
            changed.wait(lock);
          }
        }
        running = true;
      }
      (*entry->task)();
      entry.reset();  // drop the task (and what it holds) before waiting again
    }
  }
};

ThreadSerialQueue::ThreadSerialQueue(std::string name, const Clock* clock)
    : name_(std::move(name)), core_(std::make_shared<Core>()) {
  core_->clock = clock ? clock : &core_->systemClock;
  core_->name = name_;
  std::lock_guard lock(core_->mutex);
  core_->start(core_);
}

ThreadSerialQueue::~ThreadSerialQueue() {
  {
    std::lock_guard lock(core_->mutex);
    core_->released = true;
    core_->changed.notify_all();
  }
  if (isQueueThread()) {
    core_->thread.detach();
  } else {
    core_->thread.join();
  }
}

void ThreadSerialQueue::post(Task task) { postAfter(0, std::move(task)); }

TimerId ThreadSerialQueue::postAfter(double delaySeconds, Task task) {
  double due = core_->clock->now() + std::max(delaySeconds, 0.0);
  std::lock_guard lock(core_->mutex);
  TimerId id = core_->queue.add(due, 0, false, false, std::move(task));
  core_->changed.notify_all();
  return id;
}

void ThreadSerialQueue::cancel(TimerId id) {
  std::shared_ptr<Task> dropped;  // destroyed after unlocking
  {
    std::lock_guard lock(core_->mutex);
    dropped = core_->queue.cancel(id);
    core_->changed.notify_all();
  }
}

bool ThreadSerialQueue::isQueueThread() const {
  std::lock_guard lock(core_->mutex);
  return std::this_thread::get_id() == core_->thread.get_id();
}

bool ThreadSerialQueue::renewIdleThread() {
  std::thread ended;
  {
    std::lock_guard lock(core_->mutex);
    // One renewal at a time: another one under way has the thread already.
    if (core_->running || core_->released || core_->retiring) return false;
    core_->retiring = true;
    core_->changed.notify_all();
    ended = std::move(core_->thread);
  }
  // It leaves at once: it was waiting and runs nothing more.
  ended.join();
  std::lock_guard lock(core_->mutex);
  core_->retiring = false;
  core_->start(core_);
  return true;
}

}  // namespace velkor
