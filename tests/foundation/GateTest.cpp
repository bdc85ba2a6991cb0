// Gates and generation counters: the two ways stale background results are
// recognised.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CountingSemaphore.h"
#include "foundation/Gate.h"
#include "foundation/GenerationCounter.h"

namespace velkor {
namespace {

// withLock answers in two shapes: a bool for a callable that returns nothing, and an optional
// holding the result for one that returns a value. Once the gate is cancelled these become false
// and nullopt.
TEST(GateTest, DeliversUntilCancelledAndNeverReopens) {
  Gate gate;
  int delivered = 0;
  EXPECT_TRUE(gate.withLock([&] { ++delivered; }));
  EXPECT_EQ(gate.withLock([] { return std::string("value"); }), std::optional<std::string>("value"));
  EXPECT_FALSE(gate.isCancelled());

  gate.cancel();
  gate.cancel();  // idempotent
  EXPECT_TRUE(gate.isCancelled());
  // The refused call must not run its lambda at all, which is why delivered is still 1 two lines
  // further down.
  EXPECT_FALSE(gate.withLock([&] { ++delivered; }));
  EXPECT_EQ(gate.withLock([] { return 1; }), std::nullopt);
  EXPECT_EQ(delivered, 1);
}

// The worker parks inside withLock on release, so the gate is held for as long as the test wants.
// A second thread then calls cancel(), and cancelReturned shows whether that call came back too
// early.
TEST(GateTest, CancelWaitsForADeliveryInProgress) {
  Gate gate;
  CountingSemaphore entered, release, cancelReturned;
  std::atomic<bool> cancelledDuringDelivery{false};
  std::thread worker([&] {
    gate.withLock([&] {
      entered.signal();
      release.wait();
      // Read while the delivery is still running: a count above zero here would mean cancel()
      // returned before the delivery had ended.
      cancelledDuringDelivery = cancelReturned.count() > 0;
    });
  });
  // The canceller may start only once the worker is inside the gate. If cancel() got there first,
  // the body would never run and entered would never be signalled.
  ASSERT_TRUE(entered.wait(10));
  std::thread canceller([&] {
    gate.cancel();
    cancelReturned.signal();
  });
  // A short real wait is the only way to see that cancel() is blocked.
  EXPECT_FALSE(cancelReturned.wait(0.05));
  release.signal();
  ASSERT_TRUE(cancelReturned.wait(10));
  worker.join();
  canceller.join();
  EXPECT_FALSE(cancelledDuringDelivery.load());
  EXPECT_FALSE(gate.withLock([] {}));
}

TEST(GenerationCounterTest, OnlyTheLatestGenerationIsCurrent) {
  GenerationCounter counter;
  std::uint64_t first = counter.current();
  std::uint64_t second = counter.advance();
  EXPECT_NE(first, second);
  EXPECT_FALSE(counter.isCurrent(first));
  EXPECT_TRUE(counter.isCurrent(second));
  EXPECT_EQ(counter.advance(), second + 1);
  EXPECT_FALSE(counter.isCurrent(second));
}

TEST(GenerationCounterTest, ConcurrentAdvancesHandOutDistinctGenerations) {
  GenerationCounter counter;
  constexpr int threads = 4, each = 1000;
  std::vector<std::vector<std::uint64_t>> got(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < each; ++i) got[t].push_back(counter.advance());
    });
  }
  for (auto& w : workers) w.join();
  std::vector<std::uint64_t> all;
  for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
  std::sort(all.begin(), all.end());
  // Sorting puts equal values side by side, so one adjacent pair is enough to reveal a generation
  // handed out twice.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  // 4 threads times 1000 advances gives 4000, so this also pins the start at 0 and the step at 1.
  EXPECT_EQ(counter.current(), static_cast<std::uint64_t>(threads * each));
}

}  // namespace
}  // namespace velkor
