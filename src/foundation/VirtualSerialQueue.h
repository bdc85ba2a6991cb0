#pragma once
// A serial queue for tests: its work runs on a VirtualMainLoop (so on the test
// thread, in order, on virtual time), driven by advance() and runUntilIdle().
#include <string>

#include "foundation/SerialQueue.h"
#include "foundation/VirtualMainLoop.h"

namespace velkor {

class VirtualSerialQueue final : public SerialQueue {
 public:
  // The loop must outlive the queue.
  VirtualSerialQueue(std::string name, VirtualMainLoop& loop) : name_(std::move(name)), loop_(loop) {}

  void post(Task task) override { loop_.post(std::move(task)); }
  TimerId postAfter(double delaySeconds, Task task) override { return loop_.postAfter(delaySeconds, std::move(task)); }
  void cancel(TimerId id) override { loop_.cancel(id); }
  const std::string& name() const override { return name_; }

 private:
  std::string name_;
  VirtualMainLoop& loop_;
};

}  // namespace velkor
