// Pools, serial queues, manual executors and the executor sets controllers take.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CountingSemaphore.h"
#include "foundation/DeterministicExecutors.h"
#include "foundation/EventMainLoop.h"
#include "foundation/Executors.h"
#include "foundation/GlobalPools.h"
#include "foundation/ManualExecutor.h"
#include "foundation/ThreadPool.h"
#include "foundation/ThreadSerialQueue.h"
#include "foundation/VirtualSerialQueue.h"

namespace velkor {
namespace {

// An upper bound, not a delay: a wait ends as soon as its signal comes, so a generous value costs
// a passing test nothing and spares a slow machine false failures.
constexpr double patience = 10;  // real seconds before a wait counts as a hang

TEST(ThreadPoolTest, RunsOnAllItsWorkersAtOnce) {
  constexpr std::size_t size = 3;
  ThreadPool pool("test.pool", size);
  EXPECT_EQ(pool.threadCount(), size);
  EXPECT_FALSE(pool.isWorkerThread());
  // Each task holds its worker until all have started: only a pool with
  // `size` real workers gets past this.
  CountingSemaphore started, release, done;
  std::atomic<int> onWorker{0};
  for (std::size_t i = 0; i < size; ++i) {
    pool.post([&] {
      if (pool.isWorkerThread()) ++onWorker;
      started.signal();
      release.wait();
      done.signal();
    });
  }
  for (std::size_t i = 0; i < size; ++i) ASSERT_TRUE(started.wait(patience));
  release.signal(size);
  // Each task signals done as its last step, so after three of these the count of tasks that saw
  // themselves on a worker is final.
  for (std::size_t i = 0; i < size; ++i) ASSERT_TRUE(done.wait(patience));
  EXPECT_EQ(onWorker.load(), 3);
}

TEST(ThreadPoolTest, DestructionRunsTheWorkAlreadyPosted) {
  std::atomic<int> ran{0};
  {
    // The inner scope is the test: the destructor at its end must run all 200 tasks before it
    // returns, so the count is read right after it without any further wait.
    ThreadPool pool("test.drain", 2);
    for (int i = 0; i < 200; ++i) pool.post([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 200);
}

TEST(ThreadPoolTest, ShutDownDropsQueuedWorkWaitsForRunningWorkAndDropsLaterPosts) {
  CountingSemaphore started(0), release(0);
  std::atomic<int> ran{0};
  std::atomic<bool> runningFinished{false};
  // With a single worker held in the first task, the ten posts that follow cannot start and have
  // to wait in the queue.
  ThreadPool pool("test.shutdown", 1);
  pool.post([&] {
    started.signal();
    release.wait(patience);
    runningFinished = true;
  });
  ASSERT_TRUE(started.wait(patience));
  for (int i = 0; i < 10; ++i) pool.post([&] { ++ran; });
  std::thread releasing([&] { release.signal(); });
  pool.shutDown();
  releasing.join();
  EXPECT_TRUE(runningFinished) << "the running task is waited for";
  EXPECT_EQ(ran.load(), 0) << "queued tasks are dropped";
  // The task's copy of the pointer raises the count to 2. It is back at 1 right after the post
  // only if the pool destroyed the task instead of storing it.
  auto kept = std::make_shared<int>(1);
  pool.post([&, kept] { ++ran; });
  EXPECT_EQ(kept.use_count(), 1) << "a later post is dropped at once";
  EXPECT_EQ(ran.load(), 0);
}

// The kernel's ids of `count` distinct workers, each held until all have
// started.
std::set<pid_t> workerIds(ThreadPool& pool, std::size_t count) {
  // A worker held in release.wait() cannot take a second task, so `count` tasks need `count`
  // different workers and the set ends up with that many ids. The pool must have that many workers
  // free, or the waits below run into their timeout.
  CountingSemaphore started, release, done;
  std::mutex mutex;
  std::set<pid_t> ids;
  for (std::size_t i = 0; i < count; ++i)
    pool.post([&] {
      {
        // Several workers insert at the same time, and std::set has no locking of its own.
        std::lock_guard lock(mutex);
        ids.insert(::gettid());
      }
      started.signal();
      release.wait();
      done.signal();
    });
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. It also means that
  // after a timeout the tasks are still released and not left blocked.
  for (std::size_t i = 0; i < count; ++i) EXPECT_TRUE(started.wait(patience));
  release.signal(count);
  for (std::size_t i = 0; i < count; ++i) EXPECT_TRUE(done.wait(patience));
  return ids;
}

TEST(ThreadPoolTest, RenewalReplacesIdleWorkersAtOnceAndBusyOnesOnceIdle) {
  ThreadPool pool("test.renew", 3);
  const std::set<pid_t> before = workerIds(pool, 3);
  ASSERT_EQ(before.size(), 3u);
  CountingSemaphore started, release, finished;
  std::atomic<pid_t> busy{0};
  std::atomic<bool> stillOurs{false};
  pool.post([&] {
    // Stored before the signal, so the id is set by the time the test's wait on `started` returns.
    busy = ::gettid();
    started.signal();
    release.wait();
    // Read after the renewal, as the test signals `release` only once renewIdleWorkers() has
    // returned.
    stillOurs = pool.isWorkerThread();
    finished.signal();
  });
  ASSERT_TRUE(started.wait(patience));
  // A worker that has just signalled its task done is not back in its wait
  // yet; under load that takes a while, and until then it counts as busy.
  const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pool.idleCount() < 2 && std::chrono::steady_clock::now() < settled) std::this_thread::yield();
  ASSERT_EQ(pool.idleCount(), 2u);
  pool.renewIdleWorkers();  // returns with the two idle ones gone
  EXPECT_EQ(pool.threadCount(), 3u);
  // Two tasks only: the third worker is still held in its task, and asking for three ids here
  // would wait in vain.
  for (pid_t id : workerIds(pool, 2)) EXPECT_FALSE(before.contains(id)) << "idle worker " << id << " was kept";
  release.signal();
  ASSERT_TRUE(finished.wait(patience));
  EXPECT_TRUE(stillOurs) << "a busy worker finishes its work as one of the pool's";
  // The busy one ends the next time it waits for work.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Three held tasks occupy the whole pool, so the set names every current thread. The old worker
  // may still take a task before it ends, so the round is repeated until its id no longer shows up
  // or the deadline passes.
  std::set<pid_t> now = workerIds(pool, 3);
  while (now.contains(busy.load()) && std::chrono::steady_clock::now() < deadline) now = workerIds(pool, 3);
  EXPECT_FALSE(now.contains(busy.load()));
  EXPECT_EQ(pool.threadCount(), 3u);
}

// Each thread that runs work keeps an allocator cache of its own: a run of
// short jobs, each posted once the last is done, stays on one worker, and
// work posted while that one is busy still spreads over the others.
TEST(ThreadPoolTest, ShortJobsOneAfterAnotherKeepToTheWorkerIdleLast) {
  constexpr std::size_t size = 4;
  ThreadPool pool("test.latest", size);
  // Waits until the previous worker is back among the idle ones. Posting earlier would find it
  // still busy, send the job to another worker and add a second id. The final check turns a
  // timeout into false.
  auto allIdle = [&] {
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pool.idleCount() < size && std::chrono::steady_clock::now() < settled) std::this_thread::yield();
    return pool.idleCount() == size;
  };
  std::set<pid_t> ran;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(allIdle());
    std::promise<pid_t> done;
    pool.post([&] { done.set_value(::gettid()); });
    // Taking the future after the post is fine: if the task has already set the value, the shared
    // state keeps it.
    auto id = done.get_future();
    ASSERT_EQ(id.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ran.insert(id.get());
  }
  // 40 jobs must give one id; handing them round the four workers in turn would give four.
  EXPECT_EQ(ran.size(), 1u) << "short jobs one after another went round the workers";
  EXPECT_EQ(workerIds(pool, size).size(), size) << "work posted while others are busy runs at once";
}

TEST(ThreadPoolTest, RenewalFromItsOwnWorkerThenDestructionStillRunsThePostedWork) {
  std::atomic<int> ran{0};
  {
    ThreadPool pool("test.renew", 2);
    // The renewing worker is busy, so it does not wait for itself.
    pool.post([&] { pool.renewIdleWorkers(); });
    // These posts run alongside the renewal, which may be replacing the other worker, and the
    // pool's destruction follows at once. None of the 200 may be lost between the two.
    for (int i = 0; i < 200; ++i) pool.post([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 200);
}

TEST(ThreadPoolDeathTest, EscapingTaskExceptionEndsTheProcess) {
  // In this style the child process starts the test binary anew and runs just this test, instead
  // of going on from a plain fork, which copies only the calling thread and can leave locks held.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pool is built inside the statement so that its worker exists in the child. The last
  // argument is matched against the child's error output, so the exception's text has to appear
  // there.
  EXPECT_DEATH(
      {
        ThreadPool pool("test.throw", 1);
        pool.post([] { throw std::runtime_error("lost work"); });
      },
      "lost work");
}

TEST(GlobalPoolsTest, EachPriorityRunsWorkOnItsOwnThreads) {
  GlobalPools pools(2, 1);
  // Compares addresses: the lookup by priority must give the very same pool as the named accessor.
  EXPECT_EQ(&pools.forPriority(TaskPriority::userInitiated), &pools.userInitiated());
  EXPECT_EQ(&pools.forPriority(TaskPriority::utility), &pools.utility());
  // Each promise carries a thread id back, and get() blocks until its task has run. Both pools
  // live to the end of the test, so an id cannot be reused by a later thread and the comparison is
  // sound.
  std::promise<std::thread::id> a, b;
  pools.userInitiated().post([&] { a.set_value(std::this_thread::get_id()); });
  pools.utility().post([&] { b.set_value(std::this_thread::get_id()); });
  auto ida = a.get_future().get();
  auto idb = b.get_future().get();
  EXPECT_NE(ida, idb);
  EXPECT_NE(ida, std::this_thread::get_id());
}

TEST(ThreadSerialQueueTest, RunsOneAtATimeInSubmissionOrder) {
  std::vector<int> seen;
  std::atomic<int> active{0}, peak{0};
  {
    ThreadSerialQueue queue("test.serial");
    EXPECT_EQ(queue.name(), "test.serial");
    for (int i = 0; i < 300; ++i) {
      queue.post([&, i] {
        int now = ++active;
        // Raises `peak` to the highest number of tasks seen running together. When the exchange
        // fails, `expected` is reloaded with the current peak, so the loop ends once that is at
        // least `now`. Two overlapping tasks would take `active` to 2 and leave 2 here.
        int expected = peak.load();
        while (now > expected && !peak.compare_exchange_weak(expected, now)) {
        }
        // A plain vector suffices, as tasks of a serial queue do not overlap and the test reads it
        // only after the queue's destruction.
        seen.push_back(i);
        --active;
      });
    }
  }  // destruction waits for the posted work
  ASSERT_EQ(seen.size(), 300u);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(seen[i], i);
  EXPECT_EQ(peak.load(), 1);
}

TEST(ThreadSerialQueueTest, DelayedPostsRunByDueTimeAndCancelWorks) {
  std::vector<std::string> seen;
  CountingSemaphore last;
  ThreadSerialQueue queue("test.delay");
  queue.postAfter(0.02, [&] {
    seen.push_back("0.02");
    last.signal();
  });
  TimerId cancelled = queue.postAfter(0.01, [&] { seen.push_back("cancelled"); });
  queue.postAfter(0.005, [&] { seen.push_back("0.005"); });
  queue.post([&] { seen.push_back("now"); });
  queue.cancel(cancelled);
  // The signal follows the push that is due last, so the vector is complete and no longer written
  // when it is compared.
  ASSERT_TRUE(last.wait(patience));
  EXPECT_EQ(seen, (std::vector<std::string>{"now", "0.005", "0.02"}));
}

TEST(ThreadSerialQueueTest, LastOwnerReleasedByItsOwnTask) {
  CountingSemaphore finished;
  std::atomic<bool> onQueue{false};
  {
    auto queue = std::make_shared<ThreadSerialQueue>("test.self");
    // The task owns a pointer to its own queue. If the local one goes first, dropping the task
    // frees the queue on the queue's own thread, with the second task still posted behind it.
    queue->post([queue, &onQueue] { onQueue = queue->isQueueThread(); });
    queue->post([&finished] { finished.signal(); });
  }
  // The queue object was freed on its own thread; the thread finishes and leaves.
  ASSERT_TRUE(finished.wait(patience));
  EXPECT_TRUE(onQueue.load());
}

// The kernel's id of the thread that runs the queue's next task.
pid_t queueThreadId(ThreadSerialQueue& queue) {
  // Blocks until the queue has reached this task, so all work posted earlier is done on return.
  // Called from a task of the same queue it would wait for itself.
  std::promise<pid_t> id;
  queue.post([&] { id.set_value(::gettid()); });
  return id.get_future().get();
}

// Renews the queue's thread once it has left the task it was in.
bool renewOnceWaiting(ThreadSerialQueue& queue) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience);
  // renewIdleThread() returns false while the thread is in a task, so it is simply asked again
  // until it succeeds or the time is up.
  while (!queue.renewIdleThread())
    if (std::chrono::steady_clock::now() > deadline) return false;
  return true;
}

TEST(ThreadSerialQueueTest, RenewalReplacesTheWaitingThreadAndKeepsItsWork) {
  CountingSemaphore delayedRan, started, release, finished;
  std::atomic<pid_t> delayedOn{0};
  // Both start at the value that would fail the test, so neither check can pass unless the task
  // really wrote its result.
  std::atomic<bool> fromItsTask{true}, stillOurs{false};
  // Declared after what its tasks touch: destroying it runs what is left.
  ThreadSerialQueue queue("test.renew");
  const pid_t first = queueThreadId(queue);
  queue.postAfter(0.05, [&] {
    delayedOn = ::gettid();
    delayedRan.signal();
  });
  ASSERT_TRUE(renewOnceWaiting(queue));
  const pid_t second = queueThreadId(queue);
  EXPECT_NE(second, first);
  ASSERT_TRUE(delayedRan.wait(patience)) << "the delayed work was lost in the renewal";
  EXPECT_EQ(delayedOn.load(), second);

  // A thread in a task stays, whether asked from outside or from the task.
  queue.post([&] {
    fromItsTask = queue.renewIdleThread();
    started.signal();
    release.wait();
    stillOurs = queue.isQueueThread();
    finished.signal();
  });
  ASSERT_TRUE(started.wait(patience));
  // The task has signalled and now sits in release.wait(), so the thread is certain to be busy at
  // this call.
  EXPECT_FALSE(queue.renewIdleThread());
  release.signal();
  ASSERT_TRUE(finished.wait(patience));
  EXPECT_FALSE(fromItsTask.load());
  EXPECT_TRUE(stillOurs.load());
  EXPECT_EQ(queueThreadId(queue), second);
}

TEST(ThreadSerialQueueTest, RenewalsFromSeveralThreadsBesidePostsLoseNoWork) {
  std::atomic<int> ran{0};
  CountingSemaphore done;
  ThreadSerialQueue queue("test.renew");
  std::vector<std::thread> renewers;
  for (int r = 0; r < 3; ++r)
    renewers.emplace_back([&] {
      // The results are ignored: a refusal because the thread is busy is as good as a renewal
      // here. What counts is that the 600 attempts overlap the 500 posts.
      for (int i = 0; i < 200; ++i) queue.renewIdleThread();
    });
  for (int i = 0; i < 500; ++i) queue.post([&] { ++ran; });
  for (auto& renewer : renewers) renewer.join();
  // Posted last to a queue that keeps its order, so once it has run, the 500 before it have run
  // too.
  queue.post([&] { done.signal(); });
  ASSERT_TRUE(done.wait(patience));
  EXPECT_EQ(ran.load(), 500);
}

TEST(ManualExecutorTest, RunsOnlyWhenToldAndInOrder) {
  ManualExecutor executor;
  std::vector<std::string> seen;
  executor.post([&] {
    seen.push_back("a");
    executor.post([&] { seen.push_back("posted by a"); });
  });
  executor.post([&] { seen.push_back("b"); });
  EXPECT_EQ(executor.pendingCount(), 2u);
  EXPECT_TRUE(seen.empty());

  EXPECT_TRUE(executor.runOne());
  EXPECT_EQ(seen, std::vector<std::string>{"a"});
  // Running the first task left "b" and then the task it posted itself, which went to the end of
  // the queue: hence 2, in that order.
  EXPECT_EQ(executor.runAll(), 2u);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "posted by a"}));
  EXPECT_FALSE(executor.runOne());
}

TEST(ManualExecutorTest, ExceptionsReachTheTestAndTheQueueGoesOn) {
  ManualExecutor executor;
  executor.post([] { throw std::runtime_error("fails"); });
  bool ran = false;
  executor.post([&] { ran = true; });
  // The exception ends runAll() at the failing task, which is used up. The second task stays
  // queued, and the next call runs just that one and returns 1.
  EXPECT_THROW(executor.runAll(), std::runtime_error);
  EXPECT_EQ(executor.runAll(), 1u);
  EXPECT_TRUE(ran);
  executor.post([] {});
  EXPECT_EQ(executor.discardAll(), 1u);
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST(VirtualSerialQueueTest, DelayedPostsFollowVirtualTime) {
  VirtualMainLoop loop;
  VirtualSerialQueue queue("test.virtual", loop);
  std::vector<std::string> seen;
  queue.postAfter(2, [&] { seen.push_back("2 s"); });
  TimerId cancelled = queue.postAfter(1, [&] { seen.push_back("cancelled"); });
  queue.post([&] { seen.push_back("now"); });
  queue.cancel(cancelled);
  // 1.9 s is past the cancelled task's due time of 1 s but short of 2 s. The next 0.1 s lands
  // exactly on 2 s, and a task due at that very moment must run.
  loop.advance(1.9);
  EXPECT_EQ(seen, std::vector<std::string>{"now"});
  loop.advance(0.1);
  EXPECT_EQ(seen, (std::vector<std::string>{"now", "2 s"}));
}

// A miniature controller: asks for work in the background, hands the result
// back to the main loop, and drops results for a superseded request.
class Lookup {
 public:
  explicit Lookup(Executors executors) : executors_(executors) {}
  void request(int key) {
    // Each request takes the next number and its tasks carry a copy. Request 3 gets 1 and request
    // 4 gets 2, so by the time the results arrive only the one with 2 still matches.
    int generation = ++generation_;
    // The tasks capture `this`, so the object has to outlive whatever it has posted.
    executors_.userInitiated.post([this, key, generation] {
      int value = key * key;
      executors_.main.post([this, value, generation] {
        // Compared on delivery, not when the work starts, since a newer request may come in
        // between. This runs on the main loop, as request() does, so the number and the results
        // need no lock.
        if (generation == generation_) results.push_back(value);
      });
    });
  }
  std::vector<int> results;

 private:
  Executors executors_;
  int generation_ = 0;
};

TEST(DeterministicExecutorsTest, ControllerFlowRunsWhenTheTestSays) {
  VirtualMainLoop loop;
  DeterministicExecutors deterministic(loop);
  Lookup lookup(deterministic.executors());

  lookup.request(3);
  lookup.request(4);  // supersedes 3
  EXPECT_EQ(deterministic.userInitiated.pendingCount(), 2u);
  // Two background tasks plus the two handovers they post to the main loop. The handover of 9
  // counts as run even though its result is dropped.
  EXPECT_EQ(deterministic.settle(), 4u);
  EXPECT_EQ(lookup.results, std::vector<int>{16});
}

TEST(DeterministicExecutorsTest, SerialQueuesAndParallelMapsAreDeterministic) {
  VirtualMainLoop loop;
  DeterministicExecutors deterministic(loop);
  Executors executors = deterministic.executors();

  auto queue = executors.serialQueue("move.1");
  std::vector<std::string> seen;
  queue->postAfter(0.5, [&] { seen.push_back("queued"); });
  // The queue follows the loop's virtual clock, so advancing by exactly the delay runs the task
  // without real waiting.
  loop.advance(0.5);
  EXPECT_EQ(seen, std::vector<std::string>{"queued"});
  EXPECT_EQ(deterministic.serialQueueNames(), std::vector<std::string>{"move.1"});

  ParallelMap map = executors.parallelMap(4);
  EXPECT_EQ(map.mode(), ParallelMap::Mode::inlineInOrder);
  std::vector<std::thread::id> threads;
  auto doubled = map.map(std::vector<int>{1, 2, 3}, [&](int x) {
    // Unlocked on purpose: in this mode the calls run one after another on the calling thread,
    // even with a parallelism of 4 asked for.
    threads.push_back(std::this_thread::get_id());
    return x * 2;
  });
  EXPECT_EQ(doubled, (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(threads, std::vector<std::thread::id>(3, std::this_thread::get_id()));
}

TEST(ExecutorsOnThreadsTest, WorkReturnsToTheMainLoop) {
  EventMainLoop loop;
  GlobalPools pools(2, 1);
  Executors executors = Executors::onThreads(loop, pools);
  auto queue = executors.serialQueue("test.threads");
  EXPECT_EQ(queue->name(), "test.threads");
  EXPECT_EQ(executors.parallelMap(2).mode(), ParallelMap::Mode::threads);
  // The set holds a plain pointer to the pool's helpers, so `pools` has to live as long as
  // `executors` is in use.
  EXPECT_EQ(executors.parallelHelpers, &pools.parallelHelpers());

  std::vector<std::string> seen;
  // Goes from the pool to the serial queue to the main loop. The quit is in the last step, so
  // run() keeps the captured locals alive until the chain is through, and `seen` is touched on the
  // main thread alone.
  executors.utility.post([&] {
    queue->post([&] {
      executors.main.post([&] {
        seen.push_back(loop.isMainThread() ? "back on main" : "wrong thread");
        loop.quit();
      });
    });
  });
  loop.run();
  EXPECT_EQ(seen, std::vector<std::string>{"back on main"});
}

}  // namespace
}  // namespace velkor
