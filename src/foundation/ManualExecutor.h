#pragma once
// An executor for tests: tasks wait until the test runs them, on the test's
// thread, in submission order. Exceptions reach the test.
#include <cstddef>
#include <deque>
#include <mutex>

#include "foundation/Executor.h"

namespace velkor {

class ManualExecutor final : public Executor {
 public:
  // Any thread.
  void post(Task task) override;
  // Runs the oldest task; false when there was none.
  bool runOne();
  // Runs tasks until none is left, including those posted meanwhile.
  std::size_t runAll();
  std::size_t pendingCount() const;
  // Drops every waiting task, e.g. to model work that never finishes.
  std::size_t discardAll();

 private:
  mutable std::mutex mutex_;
  std::deque<Task> tasks_;
};

}  // namespace velkor
