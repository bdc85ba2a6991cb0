/*
 * Owns three thread pools and renews or stops them one after another.
 */
#include "foundation/GlobalPools.h"

namespace velkor {

GlobalPools::GlobalPools(std::size_t userInitiatedThreads, std::size_t utilityThreads)
    : userInitiated_("velkor.user", userInitiatedThreads),
      utility_("velkor.utility", utilityThreads),
      // The session's window list reads four applications at once.
      parallelHelpers_("velkor.parallel", 3) {}

Executor& GlobalPools::forPriority(TaskPriority priority) {
  return priority == TaskPriority::userInitiated ? static_cast<Executor&>(userInitiated_)
                                                 : static_cast<Executor&>(utility_);
}

void GlobalPools::renewIdleWorkers() {
  userInitiated_.renewIdleWorkers();
  utility_.renewIdleWorkers();
  parallelHelpers_.renewIdleWorkers();
}

// Each call waits for its pool's running work before the next pool stops. The helpers go last, so
// a parallel map still running in either of the other pools can go on using them until it
// finishes.
void GlobalPools::shutDown() {
  userInitiated_.shutDown();
  utility_.shutDown();
  parallelHelpers_.shutDown();
}

}  // namespace velkor
