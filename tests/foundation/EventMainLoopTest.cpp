// The real-time main loop with real threads: quit, cross-thread posts,
// synchronous calls from several workers, nested runs and timers.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/EventMainLoop.h"

namespace velkor {
namespace {

TEST(EventMainLoopTest, RunsPostsInOrderUntilQuit) {
  EventMainLoop loop;
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) loop.post([&, i] { seen.push_back(i); });
  loop.post([&] { loop.quit(); });
  loop.post([&] { seen.push_back(99); });  // after quit: stays queued
  loop.run();
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  // The one task left is the push of 99: posts run in the order they were made, and the quit stood
  // just ahead of it.
  EXPECT_EQ(loop.pendingCount(), 1u);

  // The leftover push of 99 stands before this quit, so the second run reaches it first. Had the
  // first quit stayed in force, run() would return at once and the last value would still be 4.
  loop.post([&] { loop.quit(); });
  loop.run();  // runnable again
  EXPECT_EQ(seen.back(), 99);
}

TEST(EventMainLoopTest, QuitFromAnotherThreadBeforeRunIsNotLost) {
  EventMainLoop loop;
  // The join completes the quit before run() starts. If the loop forgot it, run() would block for
  // good, since nothing is posted that could end it.
  std::thread([&] { loop.quit(); }).join();
  loop.run();  // returns at once
  SUCCEED();
}

TEST(EventMainLoopTest, DelayedPostsRunByDueTime) {
  EventMainLoop loop;
  std::vector<std::string> seen;
  // Posted in the order 0.03, 0.01, 0.02, so due order and posting order differ. The latest one
  // quits, which gives the earlier ones their turn first.
  loop.postAfter(0.03, [&] {
    seen.push_back("0.03");
    loop.quit();
  });
  loop.postAfter(0.01, [&] { seen.push_back("0.01"); });
  TimerId cancelled = loop.postAfter(0.02, [&] { seen.push_back("cancelled"); });
  loop.post([&] { seen.push_back("now"); });
  loop.cancel(cancelled);
  loop.run();
  EXPECT_EQ(seen, (std::vector<std::string>{"now", "0.01", "0.03"}));
}

TEST(EventMainLoopTest, InvokeSyncFromManyWorkersSerialisesOnTheMainThread) {
  EventMainLoop loop;
  constexpr int workers = 6;
  constexpr int callsEach = 50;
  int mainOnlyCounter = 0;  // touched only on the main thread
  std::atomic<int> offMainCalls{0};
  std::atomic<int> finished{0};
  // Each worker adds only to its own slot, so plain longs need no lock; the joins come before the
  // slots are read.
  std::vector<long> sums(workers, 0);
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < callsEach; ++i) {
        sums[w] += loop.invokeSync([&] {
          if (!loop.isMainThread()) ++offMainCalls;
          return ++mainOnlyCounter;
        });
      }
      // The atomic pre-increment yields 6 for exactly one worker, the last, so the quit is posted
      // once and after all calls have returned.
      if (++finished == workers) loop.post([&] { loop.quit(); });
    });
  }
  loop.run();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(offMainCalls.load(), 0);
  EXPECT_EQ(mainOnlyCounter, workers * callsEach);
  long total = 0;
  for (long sum : sums) total += sum;
  // 6 workers times 50 calls make n = 300. If the calls return 1 to 300 once each, the total is
  // 300 * 301 / 2 = 45150.
  const long n = workers * callsEach;
  EXPECT_EQ(total, n * (n + 1) / 2) << "every call got its own distinct result";
}

TEST(EventMainLoopTest, InvokeSyncExceptionReachesTheWorker) {
  EventMainLoop loop;
  bool caught = false;
  std::thread worker([&] {
    try {
      loop.invokeSync([] { throw std::out_of_range("x"); });
    } catch (const std::out_of_range&) {
      caught = true;
    }
    loop.quit();
  });
  loop.run();
  worker.join();
  EXPECT_TRUE(caught);
}

TEST(EventMainLoopTest, ShutdownLetsWaitingWorkersGoAndFailsLaterCallsAtOnce) {
  EventMainLoop loop;
  std::atomic<int> failed{0};
  std::atomic<int> waiting{0};
  std::vector<std::thread> workers;
  // The loop never runs: only the shutdown can let them go.
  for (int i = 0; i < 3; ++i)
    workers.emplace_back([&] {
      // Counted before the call, so the shutdown may find a worker already waiting or just about
      // to enter invokeSync. Both must end in MainLoopShutDown for the count of 3 to hold.
      ++waiting;
      try {
        loop.invokeSync([] { return 1; });
      } catch (const MainLoopShutDown&) {
        ++failed;
      }
    });
  while (waiting.load() < 3) std::this_thread::yield();
  loop.beginShutdown();
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(failed.load(), 3);
  int fallback = 0;
  std::thread([&] { fallback = loop.invokeSyncOr(-1, [] { return 1; }); }).join();
  EXPECT_EQ(fallback, -1);
  EXPECT_TRUE(loop.isShuttingDown());
}

TEST(EventMainLoopTest, NestedRunDrainsWorkFromOtherThreadsUntilDone) {
  EventMainLoop loop;
  bool nestedResult = false;
  std::vector<std::string> seen;
  loop.post([&] {
    bool closed = false;
    std::thread worker([&] {
      loop.invokeSync([&] { seen.push_back("worker call in dialog"); });
      loop.post([&] { closed = true; });
    });
    // The worker's invokeSync needs this thread to serve it, so joining the worker before this
    // nested run would deadlock. The flag is set by a posted task, hence on this same thread, and
    // a plain bool is enough.
    nestedResult = loop.runNested([&] { return closed; });
    worker.join();
    seen.push_back("dialog returned");
    loop.quit();
  });
  loop.run();
  EXPECT_TRUE(nestedResult);
  EXPECT_EQ(seen, (std::vector<std::string>{"worker call in dialog", "dialog returned"}));
}

TEST(EventMainLoopTest, QuitEndsNestedAndOuterRuns) {
  EventMainLoop loop;
  bool nestedResult = true;
  loop.post([&] {
    // Queued before the nested run begins, whose condition never holds, so the quit alone can end
    // it. The result false tells that from a fulfilled condition.
    loop.post([&] { loop.quit(); });
    nestedResult = loop.runNested([] { return false; });
  });
  loop.run();
  EXPECT_FALSE(nestedResult);
}

TEST(EventMainLoopTest, RepeatingTimerCancelledFromItsCallback) {
  EventMainLoop loop;
  int fired = 0;
  TimerId id;
  id = loop.addTimer(0.001, true, false, [&] {
    if (++fired == 3) {
      loop.cancel(id);
      // Leaves ten timer intervals before the quit, so a timer that outlived its cancel would push
      // the count past 3.
      loop.postAfter(0.01, [&] { loop.quit(); });
    }
  });
  loop.run();
  EXPECT_EQ(fired, 3);
}

TEST(EventMainLoopTest, TaskExceptionLeavesRun) {
  EventMainLoop loop;
  loop.post([] { throw std::runtime_error("boom"); });
  EXPECT_THROW(loop.run(), std::runtime_error);
  bool ran = false;
  // The loop must stay usable after the throw, and the throwing task must be gone from the queue,
  // or this second run would throw again.
  loop.post([&] {
    ran = true;
    loop.quit();
  });
  loop.run();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace velkor
