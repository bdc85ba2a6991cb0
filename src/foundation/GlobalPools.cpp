#include "foundation/GlobalPools.h"

namespace velkor {

GlobalPools::GlobalPools(std::size_t userInitiatedThreads, std::size_t utilityThreads)
    : userInitiated_("velkor.user", userInitiatedThreads), utility_("velkor.utility", utilityThreads) {}

Executor& GlobalPools::forPriority(TaskPriority priority) {
  return priority == TaskPriority::userInitiated ? static_cast<Executor&>(userInitiated_)
                                                 : static_cast<Executor&>(utility_);
}

void GlobalPools::renewIdleWorkers() {
  userInitiated_.renewIdleWorkers();
  utility_.renewIdleWorkers();
}

void GlobalPools::shutDown() {
  userInitiated_.shutDown();
  utility_.shutDown();
}

}  // namespace velkor
