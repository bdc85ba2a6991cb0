#pragma once
// The set of places a controller may run work. Controllers take one of these
// instead of reaching for threads, so that tests can hand them deterministic
// versions (see DeterministicExecutors).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Executor.h"
#include "foundation/GlobalPools.h"
#include "foundation/MainLoop.h"
#include "foundation/ParallelMap.h"
#include "foundation/SerialQueue.h"

namespace velkor {

struct Executors {
  MainLoop& main;
  Executor& userInitiated;
  Executor& utility;
  std::function<std::shared_ptr<SerialQueue>(const std::string& name)> makeSerialQueue;
  ParallelMap::Mode parallelMode = ParallelMap::Mode::threads;
  Executor* parallelHelpers = nullptr;  // kept threads for the maps' helpers; none: threads of their own

  Executor& forPriority(TaskPriority priority) const {
    return priority == TaskPriority::userInitiated ? userInitiated : utility;
  }
  std::shared_ptr<SerialQueue> serialQueue(const std::string& name) const { return makeSerialQueue(name); }
  ParallelMap parallelMap(std::size_t maxConcurrent) const {
    return ParallelMap(maxConcurrent, parallelMode, parallelHelpers);
  }

  // Real threads: the pools, a thread per serial queue (timed on the main
  // loop's clock), threaded parallel maps on the pools' helpers. Both
  // arguments must outlive the set.
  static Executors onThreads(MainLoop& main, GlobalPools& pools);
};

}  // namespace velkor
