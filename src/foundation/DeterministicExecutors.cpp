/*
 * Hands out executors that share one virtual loop and drains them until a whole pass finds no
 * work.
 */
#include "foundation/DeterministicExecutors.h"

#include "foundation/VirtualSerialQueue.h"

namespace velkor {

Executors DeterministicExecutors::executors() {
  return Executors{loop_, userInitiated, utility,
                   [this](const std::string& name) -> std::shared_ptr<SerialQueue> {
                     serialQueueNames_.push_back(name);
                     return std::make_shared<VirtualSerialQueue>(name, loop_);
                   },
                   ParallelMap::Mode::inlineInOrder};
}

std::size_t DeterministicExecutors::settle() {
  std::size_t total = 0;
  for (;;) {
    // A task may post to an executor this pass has already drained, so only a pass that ran
    // nothing ends the loop: passes of 3, 2 and 0 return 5.
    std::size_t ran = loop_.runUntilIdle() + userInitiated.runAll() + utility.runAll();
    if (ran == 0) return total;
    total += ran;
  }
}

}  // namespace velkor
