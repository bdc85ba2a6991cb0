#pragma once
// A serial queue with its own thread. Destroying it lets the work already
// posted run (delayed posts at their time; cancel those you no longer want)
// and then joins; when the last owner is released by one of its own tasks,
// the thread finishes the queue on its own. A task must not throw: an
// escaping exception ends the process.
#include <memory>
#include <string>

#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"

namespace velkor {

class ThreadSerialQueue final : public SerialQueue {
 public:
  // The clock must outlive the queue's work; without one, system time.
  explicit ThreadSerialQueue(std::string name, const Clock* clock = nullptr);
  ~ThreadSerialQueue() override;
  ThreadSerialQueue(const ThreadSerialQueue&) = delete;
  ThreadSerialQueue& operator=(const ThreadSerialQueue&) = delete;

  void post(Task task) override;
  TimerId postAfter(double delaySeconds, Task task) override;
  void cancel(TimerId id) override;
  const std::string& name() const override { return name_; }
  bool isQueueThread() const;
  // When the thread is waiting for work, it ends and a fresh one takes its
  // place (the posted and delayed work stays); returns whether it did. An
  // ending thread hands the allocator's per-thread cache of freed blocks
  // back to the shared heap, where a trim can return it. False from the
  // queue's own tasks; not while the queue is being destroyed.
  bool renewIdleThread();

 private:
  struct Core;

  std::string name_;
  std::shared_ptr<Core> core_;
};

}  // namespace velkor
