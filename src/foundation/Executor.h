#pragma once
// Something that runs tasks somewhere: a pool, a serial queue, the main loop.
#include <functional>

namespace velkor {

using Task = std::function<void()>;

class Executor {
 public:
  virtual ~Executor() = default;
  // Safe from any thread. The task runs later, never inside this call.
  virtual void post(Task task) = 0;
};

}  // namespace velkor
