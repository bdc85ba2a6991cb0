// The bounded parallel map: order, bound, exceptions, calls from inside a
// pool thread, and helpers borrowed from a kept pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ParallelMap.h"
#include "foundation/ThreadPool.h"

namespace velkor {
namespace {

// Counts how many bodies run at once. Each body waits (bounded) until the
// expected number has been reached at least once, so that a serial map is
// noticed rather than passing by chance.
class ConcurrencyProbe {
 public:
  explicit ConcurrencyProbe(int target) : target_(target) {}
  void body() {
    std::unique_lock lock(mutex_);
    int now = ++active_;
    if (now > peak_) peak_ = now;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return peak_ >= target_; });
    --active_;
  }
  int peak() const {
    std::lock_guard lock(mutex_);
    return peak_;
  }

 private:
  int target_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int active_ = 0;
  int peak_ = 0;
};

std::vector<int> range(int n) {
  std::vector<int> v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

TEST(ParallelMapTest, MoreItemsThanWorkersKeepsOrderAndTheBound) {
  constexpr std::size_t bound = 3;
  ConcurrencyProbe probe(bound);
  ParallelMap map(bound);
  auto out = map.map(range(60), [&](int x) {
    probe.body();
    return std::to_string(x * 2);
  });
  ASSERT_EQ(out.size(), 60u);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(out[i], std::to_string(i * 2));
  EXPECT_EQ(probe.peak(), 3);
}

TEST(ParallelMapTest, FromInsideASingleThreadPoolDoesNotDeadlock) {
  ThreadPool pool("test.caller", 1);
  ConcurrencyProbe probe(4);
  std::promise<std::vector<int>> result;
  auto future = result.get_future();
  pool.post([&] {
    // The pool's only thread waits here; the map must not need it.
    result.set_value(ParallelMap(4).map(range(20), [&](int x) {
      probe.body();
      return x + 1;
    }));
  });
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto out = future.get();
  EXPECT_EQ(out.front(), 1);
  EXPECT_EQ(out.back(), 20);
  EXPECT_EQ(probe.peak(), 4);
}

TEST(ParallelMapTest, NestedMapsFinish) {
  ParallelMap outer(3), inner(3);
  auto sums = outer.map(range(6), [&](int x) {
    auto parts = inner.map(range(x + 1), [](int y) { return y; });
    return std::accumulate(parts.begin(), parts.end(), 0);
  });
  EXPECT_EQ(sums, (std::vector<int>{0, 1, 3, 6, 10, 15}));
}

TEST(ParallelMapTest, RethrowsTheLowestFailingItemAndSkipsTheRest) {
  std::atomic<int> ran{0};
  ParallelMap serial(1);
  try {
    serial.forEachIndex(10, [&](std::size_t i) {
      ++ran;
      if (i == 3) throw std::runtime_error("item 3");
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "item 3");
  }
  EXPECT_EQ(ran.load(), 4);

  // With several workers a later item may fail first; items are taken in
  // order, so the earlier failing one has started too and is the one reported.
  ParallelMap parallel(4);
  try {
    parallel.map(range(8), [](int x) -> int {
      if (x == 2 || x == 5) throw std::invalid_argument("item " + std::to_string(x));
      return x;
    });
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "item 2");
  }
}

TEST(ParallelMapTest, KeptHelpersServeEveryCallWithinTheBound) {
  ThreadPool helpers("test.helpers", 3);
  ParallelMap map(4, ParallelMap::Mode::threads, &helpers);
  const auto caller = std::this_thread::get_id();
  std::mutex mutex;
  std::set<std::thread::id> helperThreads;
  for (int call = 0; call < 3; ++call) {
    ConcurrencyProbe probe(4);
    auto out = map.map(range(40), [&](int x) {
      probe.body();
      const auto self = std::this_thread::get_id();
      EXPECT_TRUE(self == caller || helpers.isWorkerThread());
      std::lock_guard lock(mutex);
      if (self != caller) helperThreads.insert(self);
      return x + 1;
    });
    ASSERT_EQ(out.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(out[i], i + 1);
    EXPECT_EQ(probe.peak(), 4) << "call " << call;
  }
  // The same three threads each time, none started for a call.
  EXPECT_EQ(helperThreads.size(), 3u);
  EXPECT_EQ(helpers.threadCount(), 3u);
}

TEST(ParallelMapTest, BusyHelpersLeaveEveryItemToTheCaller) {
  ThreadPool helpers("test.busy", 1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  helpers.post([released] { released.wait(); });
  ParallelMap map(4, ParallelMap::Mode::threads, &helpers);
  std::atomic<int> ran{0};
  auto done = std::async(std::launch::async, [&] { map.forEachIndex(10, [&](std::size_t) { ++ran; }); });
  // The caller does not wait for a helper that never began.
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(ran.load(), 10);
  release.set_value();
  // The helper turns posted meanwhile begin after the call ended: they do nothing.
  std::promise<void> drained;
  helpers.post([&] { drained.set_value(); });
  ASSERT_EQ(drained.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(ran.load(), 10);
}

TEST(ParallelMapTest, KeptHelpersFinishNestedMapsAndRethrow) {
  ThreadPool helpers("test.nested", 2);
  ParallelMap map(3, ParallelMap::Mode::threads, &helpers);
  auto sums = map.map(range(6), [&](int x) {
    auto parts = map.map(range(x + 1), [](int y) { return y; });
    return std::accumulate(parts.begin(), parts.end(), 0);
  });
  EXPECT_EQ(sums, (std::vector<int>{0, 1, 3, 6, 10, 15}));
  try {
    map.map(range(8), [](int x) -> int {
      if (x == 2 || x == 5) throw std::invalid_argument("item " + std::to_string(x));
      return x;
    });
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "item 2");
  }
}

TEST(ParallelMapTest, InlineModeRunsOnTheCallerInInputOrder) {
  ParallelMap map(8, ParallelMap::Mode::inlineInOrder);
  const auto caller = std::this_thread::get_id();
  std::vector<int> order;
  auto out = map.map(range(5), [&](int x) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back(x);
    return x * x;
  });
  EXPECT_EQ(order, range(5));
  EXPECT_EQ(out, (std::vector<int>{0, 1, 4, 9, 16}));

  order.clear();
  EXPECT_THROW(map.forEachIndex(5,
                                [&](std::size_t i) {
                                  order.push_back(static_cast<int>(i));
                                  if (i == 2) throw std::logic_error("stop");
                                }),
               std::logic_error);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(ParallelMapTest, EdgeSizes) {
  EXPECT_TRUE(ParallelMap(4).map(std::vector<int>{}, [](int x) { return x; }).empty());
  ParallelMap zero(0);
  EXPECT_EQ(zero.maxConcurrent(), 1u);
  EXPECT_EQ(zero.map(range(3), [](int x) { return x * 3; }), (std::vector<int>{0, 3, 6}));
}

}  // namespace
}  // namespace velkor
