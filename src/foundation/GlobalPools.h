#pragma once
// The shared background pools, one per priority. Created once by the program
// and handed down; not a global.
#include <cstddef>

#include "foundation/ThreadPool.h"

namespace velkor {

enum class TaskPriority { userInitiated, utility };

class GlobalPools {
 public:
  explicit GlobalPools(std::size_t userInitiatedThreads = 4, std::size_t utilityThreads = 2);

  Executor& userInitiated() { return userInitiated_; }
  Executor& utility() { return utility_; }
  Executor& forPriority(TaskPriority priority);
  // The threads a ParallelMap borrows for its helpers.
  Executor& parallelHelpers() { return parallelHelpers_; }
  // The pools' idle workers end and fresh ones take their places (see
  // ThreadPool::renewIdleWorkers): before a trim, so that what their caches
  // held goes back too.
  void renewIdleWorkers();
  // Drops the queued work of the pools and waits for the running work (see
  // ThreadPool::shutDown).
  void shutDown();

 private:
  ThreadPool userInitiated_;
  ThreadPool utility_;
  ThreadPool parallelHelpers_;
};

}  // namespace velkor
