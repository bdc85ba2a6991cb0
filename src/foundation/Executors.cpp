/*
 * Builds the thread-backed set from a main loop and the shared pools.
 */
#include "foundation/Executors.h"

#include "foundation/ThreadSerialQueue.h"

namespace velkor {

Executors Executors::onThreads(MainLoop& main, GlobalPools& pools) {
  // The factory keeps only this address, so the clock must still exist whenever a serial queue is
  // made.
  const Clock* clock = &main.clock();
  return Executors{main,
                   pools.userInitiated(),
                   pools.utility(),
                   [clock](const std::string& name) -> std::shared_ptr<SerialQueue> {
                     return std::make_shared<ThreadSerialQueue>(name, clock);
                   },
                   ParallelMap::Mode::threads,
                   &pools.parallelHelpers()};
}

}  // namespace velkor
