/*
 * Exercises the claim queue, the worker-pool map and the cancel gate of window enumeration. The
 * queue is drained on the test's own thread; map is given transforms that record what started, in
 * which order and how many ran at once. Where workers must be held at a known point, map runs on a
 * runner thread and its transforms block in a Turnstile until the test releases them by position.
 * The runner is joined before its result is read, because that variable has no lock.
 */
#include "model/AXWindowEnumeration.h"
#include "model/WindowEnumerationGate.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace velkor {
namespace {

using AXWindowEnumeration::map;
using AXWindowEnumeration::WorkQueue;

// Drains the queue on the calling thread. The loop tests whether claim() holds a value, not the
// value itself, so position 0 does not end it.
std::vector<size_t> claimAll(WorkQueue& queue) {
  std::vector<size_t> order;
  while (auto position = queue.claim()) order.push_back(*position);
  return order;
}

TEST(WorkQueue, ClaimOrder) {
  struct Case {
    const char* name;
    size_t count;
    // Signed, so that negative entries can be passed at all.
    std::vector<int> priority;
    std::vector<size_t> expected;
  };
  // With 5 positions and {3, 9, 3, 0}: 3 leads, 9 lies past the last position 4, the second 3 is
  // dropped, 0 follows, and the unnamed 1, 2, 4 come after in ascending order.
  const Case cases[] = {
      {"no priority", 4, {}, {0, 1, 2, 3}},
      {"out of range and repeated entries ignored", 5, {3, 9, 3, 0}, {3, 0, 1, 2, 4}},
      {"negative entries ignored", 3, {-1, 2, -5}, {2, 0, 1}},
      {"last position first", 5, {4}, {4, 0, 1, 2, 3}},
      {"empty input", 0, {0, 1}, {}},
  };
  for (const auto& c : cases) {
    WorkQueue queue(c.count, c.priority);
    EXPECT_EQ(queue.indices(), c.expected) << c.name;
    EXPECT_EQ(claimAll(queue), c.expected) << c.name;
    EXPECT_FALSE(queue.claim()) << c.name << ": the cursor never goes back";
  }
}

// Holds transforms until the test lets them go, and records what ran.
class Turnstile {
 public:
  // Called on a worker. The start is recorded before the wait, so waitForStarted() also counts
  // blocked transforms, and the wait gives up the mutex so that others can enter meanwhile.
  void enter(size_t position) {
    std::unique_lock lock(mutex_);
    started_.push_back(position);
    ++running_;
    maxRunning_ = std::max(maxRunning_, running_);
    // Workers and the waiting test thread share one condition variable, so a single notify could
    // wake the wrong one.
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_.count(position) > 0; });
    --running_;
  }
  void release(size_t position) {
    std::lock_guard lock(mutex_);
    // Positions are never taken out again, so a release that comes before its enter() lets that
    // transform straight through.
    released_.insert(position);
    changed_.notify_all();
  }
  // Waits until `count` transforms have started (bounded, so a fault fails
  // instead of hanging).
  bool waitForStarted(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return started_.size() >= count; });
  }
  std::vector<size_t> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  int maxRunning() {
    std::lock_guard lock(mutex_);
    return maxRunning_;
  }

 private:
  // Guards the fields below; changed_ is waited on with it.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<size_t> started_;
  std::set<size_t> released_;
  int running_ = 0;
  // High-water mark of running_, never lowered.
  int maxRunning_ = 0;
};

TEST(AXWindowEnumerationMap, NoInputsStartNoWork) {
  std::atomic<int> calls{0};
  // Priority names position 0, which does not exist for an empty input and must be dropped.
  auto result = map(std::vector<int>{}, 4, {0}, {}, [&](const int&) {
    ++calls;
    return 0;
  });
  EXPECT_TRUE(result.empty());
  EXPECT_EQ(calls.load(), 0);
}

TEST(AXWindowEnumerationMap, OneInputOneWorker) {
  // Needs no lock: one input means one call of the transform, and map has returned before the set
  // is read.
  std::set<std::thread::id> threads;
  auto result = map(std::vector<std::string>{"only"}, 4, {}, {}, [&](const std::string& s) {
    threads.insert(std::this_thread::get_id());
    return s + "!";
  });
  EXPECT_EQ(result, (std::vector<std::string>{"only!"}));
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u) << "transforms run on the map's own workers";
}

TEST(AXWindowEnumerationMap, FivePositionsWithPriorityFourStartFourAtOnceThenTheRest) {
  Turnstile gate;
  std::vector<int> inputs = {0, 1, 2, 3, 4};
  std::vector<size_t> delivered;
  std::mutex deliveredLock;
  std::vector<int> result;
  std::thread runner([&] {
    result = map(
        inputs, 4, {4},
        [&](size_t position, const int& value) {
          // Keeps the test from relying on callbacks coming one at a time.
          std::lock_guard lock(deliveredLock);
          delivered.push_back(position);
          EXPECT_EQ(value, static_cast<int>(position) * 10);
        },
        [&](const int& input) {
          gate.enter(static_cast<size_t>(input));
          return input * 10;
        });
  });
  ASSERT_TRUE(gate.waitForStarted(4));
  // Give a fifth worker, if one wrongly existed, time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto started = gate.started();
  ASSERT_EQ(started.size(), 4u) << "position 3 waits for a free worker";
  // Compared as a set, since the four workers may reach the turnstile in any order.
  EXPECT_EQ(std::set<size_t>(started.begin(), started.end()), (std::set<size_t>{4, 0, 1, 2}));

  // Finish in reverse claim order: the callback sees the later claim first.
  gate.release(2);
  // Position 3 can start only on the worker that has finished 2. Waiting for it before the other
  // releases is what makes 2 the first delivery below.
  ASSERT_TRUE(gate.waitForStarted(5));
  EXPECT_EQ(gate.started().back(), 3u);
  gate.release(3);
  gate.release(1);
  gate.release(0);
  gate.release(4);
  runner.join();

  EXPECT_EQ(result, (std::vector<int>{0, 10, 20, 30, 40})) << "results stay in input order";
  EXPECT_EQ(delivered.size(), 5u);
  EXPECT_EQ(std::set<size_t>(delivered.begin(), delivered.end()).size(), 5u) << "each result delivered once";
  EXPECT_EQ(delivered.front(), 2u);
  EXPECT_EQ(gate.maxRunning(), 4);
}

TEST(AXWindowEnumerationMap, OneWorkerFollowsTheClaimOrderExactly) {
  // Selected row's application first, then the frontmost, then the rest.
  std::vector<size_t> order;
  // One worker means one writer, so order needs no lock. {3, 5, 3} gives 3, 5, then the unnamed 0,
  // 1, 2, 4.
  map(std::vector<int>{0, 1, 2, 3, 4, 5}, 1, {3, 5, 3}, {}, [&](const int& input) {
    order.push_back(static_cast<size_t>(input));
    return input;
  });
  EXPECT_EQ(order, (std::vector<size_t>{3, 5, 0, 1, 2, 4}));
}

TEST(AXWindowEnumerationMap, ResultIsStoredBeforeItsCallbackRuns) {
  // The callback reads nothing of the results but must get the very value.
  std::vector<std::string> seen(8);
  std::vector<int> inputs = {0, 1, 2, 3, 4, 5, 6, 7};
  // Each callback writes its own slot, and each string has its own length (input 2 gives "xxx"),
  // so a value delivered to the wrong position would show.
  auto result = map(
      inputs, 4, {}, [&](size_t position, const std::string& value) { seen[position] = value; },
      [](const int& i) { return std::string(static_cast<size_t>(i) + 1, 'x'); });
  EXPECT_EQ(seen, result);
}

TEST(AXWindowEnumerationMap, CancelledGateDrainsTheRemainingInputsAtOnce) {
  auto gate = std::make_shared<WindowEnumerationGate>();
  Turnstile first;
  std::atomic<int> slowSteps{0};
  std::vector<int> inputs(40);
  for (int i = 0; i < 40; ++i) inputs[i] = i;
  std::vector<std::vector<int>> result;
  std::thread runner([&] {
    result = map(inputs, 4, {}, {}, [&](const int& input) -> std::vector<int> {
      if (gate->isCancelled()) return {};
      // Inputs 0 to 3 block here, past the first gate check; the 36 others must end at that check.
      if (input < 4) first.enter(static_cast<size_t>(input));
      // A reader tests the gate before each further step.
      std::vector<int> rows;
      for (int step = 0; step < 3; ++step) {
        if (gate->isCancelled()) return rows;
        ++slowSteps;
        rows.push_back(input);
      }
      return rows;
    });
  });
  // All four workers must be past the first check before the cancel, so that the check inside the
  // step loop is tested as well.
  ASSERT_TRUE(first.waitForStarted(4));
  gate->cancel();
  for (size_t i = 0; i < 4; ++i) first.release(i);
  runner.join();

  ASSERT_EQ(result.size(), 40u) << "every slot is filled";
  EXPECT_EQ(slowSteps.load(), 0) << "no step after the cancel";
  for (const auto& rows : result) EXPECT_TRUE(rows.empty());
  EXPECT_TRUE(gate->isCancelled()) << "a cancelled gate stays cancelled";
}

TEST(AXWindowEnumerationMap, AFailingTransformIsReportedAfterEveryWorkerStopped) {
  std::atomic<int> ran{0};
  std::vector<int> inputs = {0, 1, 2, 3, 4, 5};
  EXPECT_THROW(map(inputs, 3, {}, {},
                   [&](const int& i) {
                     // Counted before the throw, so the failing input is one of the six.
                     ++ran;
                     if (i == 2) throw std::runtime_error("reader fault");
                     return i;
                   }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 6) << "the other inputs still ran";
}

TEST(AXWindowEnumerationMap, ALimitBelowOneStillRunsOneWorker) {
  auto result = map(std::vector<int>{1, 2, 3}, 0, {}, {}, [](const int& i) { return i * 2; });
  EXPECT_EQ(result, (std::vector<int>{2, 4, 6}));
}

TEST(AXWindowEnumerationMap, StressManyRunsNeverExceedTheLimit) {
  // Many short runs with jittered work: exactly-once delivery, input order,
  // never more than four transforms at the same time. Runs under ASan/TSan too.
  for (int run = 0; run < 200; ++run) {
    // Counts run from 0 to 36, so runs 0, 37, 74 and so on have no input.
    const size_t count = static_cast<size_t>(run % 37);
    std::vector<size_t> inputs(count);
    for (size_t i = 0; i < count; ++i) inputs[i] = i;
    std::atomic<int> running{0}, peak{0};
    std::vector<std::atomic<int>> deliveries(count);
    // Mixes valid, repeated and out-of-range entries. Run 38 has one input and priority {0, 3, -1,
    // 1000}, of which only 0 counts.
    std::vector<int> priority = {static_cast<int>(count) - 1, run % 5, -1, 1000};
    auto result = map(
        inputs, 4, priority,
        [&](size_t position, const size_t& value) {
          EXPECT_EQ(position, value);
          deliveries[position]++;
        },
        [&](const size_t& input) {
          int now = ++running;
          int seen = peak.load();
          // A failed exchange reloads seen, so the loop ends once this count is stored or another
          // worker has stored one at least as high.
          while (now > seen && !peak.compare_exchange_weak(seen, now)) {
          }
          if (input % 7 == 0) std::this_thread::yield();
          --running;
          return input;
        });
    ASSERT_EQ(result, inputs) << "run " << run;
    EXPECT_LE(peak.load(), 4) << "run " << run;
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(deliveries[i].load(), 1) << "run " << run << " position " << i;
  }
}

TEST(WindowEnumerationGate, CancelIsSeenByOtherThreads) {
  auto gate = std::make_shared<WindowEnumerationGate>();
  EXPECT_FALSE(gate->isCancelled());
  std::atomic<bool> seen{false};
  std::thread watcher([&] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!gate->isCancelled() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    // Read again after the loop, so running into the time limit leaves false.
    seen = gate->isCancelled();
  });
  gate->cancel();
  watcher.join();
  EXPECT_TRUE(seen.load());
  // A second cancel must change nothing.
  gate->cancel();
  EXPECT_TRUE(gate->isCancelled());
}

}  // namespace
}  // namespace velkor
