#pragma once
// Executors for tests, all on the test thread: pool work waits in manual
// executors until the test runs it, serial queues run on the virtual loop,
// parallel maps run inline in input order.
#include <cstddef>
#include <string>
#include <vector>

#include "foundation/Executors.h"
#include "foundation/ManualExecutor.h"
#include "foundation/VirtualMainLoop.h"

namespace velkor {

class DeterministicExecutors {
 public:
  // The loop must outlive this object.
  explicit DeterministicExecutors(VirtualMainLoop& loop) : loop_(loop) {}
  DeterministicExecutors(const DeterministicExecutors&) = delete;
  DeterministicExecutors& operator=(const DeterministicExecutors&) = delete;

  // Valid while this object lives.
  Executors executors();

  ManualExecutor userInitiated;
  ManualExecutor utility;

  // Runs pool work and due loop work, over and over, until none is left.
  // Time does not move. Returns the number of tasks run.
  std::size_t settle();
  // Names of the serial queues made so far, in order.
  const std::vector<std::string>& serialQueueNames() const { return serialQueueNames_; }

 private:
  VirtualMainLoop& loop_;
  std::vector<std::string> serialQueueNames_;
};

}  // namespace velkor
