// The counting semaphore and its timed waits (real time, kept short).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/CountingSemaphore.h"

namespace velkor {
namespace {

TEST(CountingSemaphoreTest, CountsSignalsAndWaits) {
  // Two units: tryWait() and wait(0) take one each, so the third attempt fails. Signalling 3 then
  // gives 3, and one wait leaves 2.
  CountingSemaphore semaphore(2);
  EXPECT_TRUE(semaphore.tryWait());
  EXPECT_TRUE(semaphore.wait(0));
  EXPECT_FALSE(semaphore.tryWait());
  semaphore.signal(3);
  EXPECT_EQ(semaphore.count(), 3u);
  semaphore.wait();
  EXPECT_EQ(semaphore.count(), 2u);
}

TEST(CountingSemaphoreTest, TimedWaitRunsOutWithoutTakingAnything) {
  CountingSemaphore semaphore;
  auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(semaphore.wait(0.02));
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(20));
  // A negative timeout fails like zero does; it does not mean waiting forever.
  EXPECT_FALSE(semaphore.wait(-1));
  EXPECT_FALSE(semaphore.wait(0));
  EXPECT_EQ(semaphore.count(), 0u);
}

TEST(CountingSemaphoreTest, SignalFromAnotherThreadWakesEveryWaiterItCovers) {
  CountingSemaphore semaphore;
  constexpr int waiters = 4;
  std::atomic<int> woke{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < waiters; ++i) {
    threads.emplace_back([&] {
      if (semaphore.wait(10)) ++woke;
    });
  }
  // Units signalled before a thread starts waiting stay in the count, so start order does not
  // matter. The 10 s limit turns a lost wakeup into a failure instead of a hang.
  std::thread([&] { semaphore.signal(waiters); }).join();
  for (auto& t : threads) t.join();
  EXPECT_EQ(woke.load(), waiters);
  EXPECT_EQ(semaphore.count(), 0u);
}

TEST(CountingSemaphoreTest, HugeTimeoutStillWakesOnSignal) {
  CountingSemaphore semaphore;
  std::thread signaller([&] { semaphore.signal(); });
  // A 64-bit count of nanoseconds ends near 9.2e9 seconds. A deadline that wrapped into the past
  // would return false here.
  EXPECT_TRUE(semaphore.wait(1e300));
  signaller.join();
}

}  // namespace
}  // namespace velkor
