#pragma once
// Runs its tasks one at a time, in order: due time, then submission order.
#include <string>

#include "foundation/Executor.h"
#include "foundation/TimerId.h"

namespace velkor {

class SerialQueue : public Executor {
 public:
  virtual const std::string& name() const = 0;
  // Any thread. Runs once, no earlier than the delay on the queue's clock.
  virtual TimerId postAfter(double delaySeconds, Task task) = 0;
  // Any thread. Unknown or finished ids are ignored.
  virtual void cancel(TimerId id) = 0;
};

}  // namespace velkor
