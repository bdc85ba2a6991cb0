// The main loop over Qt's event loop, run for real: ordering of posts and
// timers, cancellation, calls from worker threads, nested runs and menu
// tracking. Posts waiting together cost the toolkit one queued call.
#include "panel/qt/QtMainLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velkor {
namespace {

int argc = 1;
char arg0[] = "QtMainLoopUiTest";
char* argv[] = {arg0, nullptr};

class QtMainLoopUiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }

  // Runs the loop until `done`, failing after a generous real-time bound so a
  // lost task cannot hang the suite.
  void runUntil(const std::function<bool()>& done, double bound = 5.0) {
    bool expired = false;
    TimerId guard = loop.postAfter(bound, [&expired] { expired = true; });
    loop.runNested([&] { return done() || expired; });
    loop.cancel(guard);
    ASSERT_FALSE(expired) << "the loop did not get there in time";
  }

  QtMainLoop loop;
  std::vector<std::string> log;
};

TEST_F(QtMainLoopUiTest, PostsRunInOrderAndTimersByDueTime) {
  EXPECT_TRUE(loop.isMainThread());
  loop.postAfter(0.06, [this] { log.push_back("late"); });
  loop.postAfter(0.02, [this] { log.push_back("early"); });
  loop.post([this] { log.push_back("p1"); });
  loop.post([this] {
    log.push_back("p2");
    loop.post([this] { log.push_back("p3"); });  // after what was queued before it
  });
  loop.post([this] { log.push_back("p2b"); });
  runUntil([this] { return log.size() == 6; });
  EXPECT_EQ(log, (std::vector<std::string>{"p1", "p2", "p2b", "p3", "early", "late"}));
}

TEST_F(QtMainLoopUiTest, FirstPostsRunBeforeWaitingPostsInTheirOwnOrder) {
  loop.post([this] { log.push_back("p1"); });
  loop.postFirst([this] { log.push_back("k1"); });
  loop.post([this] { log.push_back("p2"); });
  std::thread worker([this] { loop.postFirst([this] { log.push_back("k2"); }); });
  worker.join();
  EXPECT_EQ(loop.pendingCount(), 4u);
  runUntil([this] { return log.size() == 4; });
  EXPECT_EQ(log, (std::vector<std::string>{"k1", "k2", "p1", "p2"}));
}

TEST_F(QtMainLoopUiTest, PostsFromAWorkerKeepTheirOrderAndRunOnTheMainThread) {
  std::atomic<int> offMain{0};
  std::thread worker([&] {
    offMain = loop.isMainThread() ? 0 : 1;
    for (int i = 0; i < 100; ++i)
      loop.post([this, i] {
        if (!loop.isMainThread()) log.push_back("off main");
        log.push_back(std::to_string(i));
      });
  });
  worker.join();
  runUntil([this] { return log.size() >= 100; });
  EXPECT_EQ(offMain.load(), 1);
  ASSERT_EQ(log.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(log[static_cast<size_t>(i)], std::to_string(i));
}

// Counts the toolkit's queued calls delivered on the main thread.
class QueuedCallCounter : public QObject {
 public:
  QueuedCallCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~QueuedCallCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MetaCall) ++count;
    return false;
  }
};

// Threads posting results while the main thread is busy queue one toolkit
// call between them, not one each (each took the toolkit's lock and woke
// the main thread), and their tasks still run in order, first posts first.
TEST_F(QtMainLoopUiTest, PostsWaitingTogetherCostOneQueuedCallAndKeepTheirOrder) {
  QueuedCallCounter calls;
  constexpr int workers = 4, each = 50;
  std::vector<std::vector<std::string>> expected(workers);
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < each; ++i) {
        std::string name = std::to_string(w) + "." + std::to_string(i);
        expected[static_cast<size_t>(w)].push_back(name);
        loop.post([this, name] { log.push_back(name); });
      }
      if (w == 0) loop.postFirst([this] { log.push_back("first"); });
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(loop.pendingCount(), static_cast<size_t>(workers * each + 1));
  runUntil([this] { return log.size() == static_cast<size_t>(workers * each + 1); });
  EXPECT_EQ(calls.count, 1) << "each post queued a call of its own";
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "first");
  // Each thread's posts in the order it made them.
  for (int w = 0; w < workers; ++w) {
    std::vector<std::string> ran;
    const std::string prefix = std::to_string(w) + ".";
    for (const auto& name : log)
      if (name.rfind(prefix, 0) == 0) ran.push_back(name);
    EXPECT_EQ(ran, expected[static_cast<size_t>(w)]) << "thread " << w;
  }

  // What a task posts runs after it, in a call of its own, behind what was
  // waiting; a first post from a task overtakes the plain posts waiting.
  log.clear();
  calls.count = 0;
  loop.post([this] {
    log.push_back("a");
    loop.post([this] { log.push_back("a's post"); });
    loop.postFirst([this] { log.push_back("a's first post"); });
  });
  loop.post([this] { log.push_back("b"); });
  runUntil([this] { return log.size() == 4; });
  EXPECT_EQ(log, (std::vector<std::string>{"a", "a's first post", "b", "a's post"}));
  EXPECT_EQ(calls.count, 2);
}

TEST_F(QtMainLoopUiTest, CancelledTimersNeverRunAndUnknownIdsAreIgnored) {
  TimerId dropped = loop.postAfter(0.01, [this] { log.push_back("dropped"); });
  loop.cancel(dropped);
  loop.cancel(dropped);        // twice
  loop.cancel(TimerId{});      // names nothing
  loop.cancel(TimerId{9999});  // never issued

  // A repeating timer that cancels itself from its own callback.
  int ticks = 0;
  TimerId repeating;
  repeating = loop.addTimer(0.005, true, true, [&] {
    if (++ticks == 3) loop.cancel(repeating);
  });
  // One cancelled from another thread before it could start.
  TimerId fromWorker;
  std::thread([&] {
    fromWorker = loop.addTimer(0.01, false, true, [this] { log.push_back("worker timer"); });
    loop.cancel(fromWorker);
  }).join();

  bool later = false;
  loop.postAfter(0.1, [&] { later = true; });
  runUntil([&] { return later; });
  EXPECT_EQ(ticks, 3);
  EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(QtMainLoopUiTest, InvokeSyncFromAWorkerBlocksForTheResultOrTheError) {
  std::promise<int> result;
  std::promise<std::string> error;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    result.set_value(loop.invokeSync([this] { return loop.isMainThread() ? 42 : -1; }));
    try {
      loop.invokeSync([]() -> int { throw std::runtime_error("refused"); });
      error.set_value("no error");
    } catch (const std::runtime_error& e) {
      error.set_value(e.what());
    }
    finished = true;
    loop.post([] {});  // wakes the waiting loop to look again
  });
  runUntil([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(result.get_future().get(), 42);
  EXPECT_EQ(error.get_future().get(), "refused");
  // Inline on the main thread.
  EXPECT_EQ(loop.invokeSync([] { return 7; }), 7);
}

TEST_F(QtMainLoopUiTest, InvokeSyncGetsABrokenPromiseWhenTheLoopDiesFirst) {
  auto doomed = std::make_unique<QtMainLoop>();
  std::promise<std::string> outcome;
  std::thread worker([&] {
    try {
      doomed->invokeSync([] { return 1; });
      outcome.set_value("ran");
    } catch (const std::future_error&) {
      outcome.set_value("broken");
    }
  });
  // Wait for the call to be queued without running the loop; a count of
  // yields ran out on a busy machine before the worker was scheduled.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (doomed->pendingCount() == 0 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  ASSERT_EQ(doomed->pendingCount(), 1u);
  doomed.reset();
  worker.join();
  EXPECT_EQ(outcome.get_future().get(), "broken");
}

TEST_F(QtMainLoopUiTest, NestedRunChecksItsConditionBeforeEachTask) {
  bool opened = false;
  loop.post([&] {
    log.push_back("outer");
    bool dismissed = false;
    loop.post([&] { log.push_back("inside"); });
    loop.postAfter(0.01, [&] {
      dismissed = true;
      // Queued after the condition holds: left to the outer loop.
      loop.post([this] { log.push_back("after dismiss"); });
    });
    EXPECT_TRUE(loop.runNested([&] { return dismissed; }));
    log.push_back("nested returned");
    opened = true;
  });
  runUntil([&] { return opened && log.size() == 4; });
  EXPECT_EQ(log, (std::vector<std::string>{"outer", "inside", "nested returned", "after dismiss"}));
  // Already done: returns at once.
  EXPECT_TRUE(loop.runNested([] { return true; }));
}

TEST_F(QtMainLoopUiTest, MenuTrackingHoldsOnlyTimersNotMeantForMenus) {
  loop.setMenuTracking(true);
  EXPECT_TRUE(loop.isMenuTracking());
  loop.addTimer(0.01, false, false, [this] { log.push_back("held"); });
  loop.addTimer(0.01, false, true, [this] { log.push_back("menu timer"); });
  loop.postAfter(0.01, [this] { log.push_back("delayed post"); });
  loop.post([this] { log.push_back("post"); });
  bool waited = false;
  loop.postAfter(0.08, [&] { waited = true; });
  runUntil([&] { return waited; });
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "post");
  EXPECT_EQ(std::count(log.begin(), log.end(), "held"), 0);

  loop.setMenuTracking(false);
  runUntil([this] { return log.size() == 4; });
  EXPECT_EQ(log.back(), "held");
  // Once only.
  bool settled = false;
  loop.postAfter(0.03, [&] { settled = true; });
  runUntil([&] { return settled; });
  EXPECT_EQ(log.size(), 4u);
}

TEST_F(QtMainLoopUiTest, QuitEndsNestedRunsWithFalse) {
  loop.postAfter(0.01, [this] { loop.quit(); });
  EXPECT_FALSE(loop.runNested([] { return false; }));
}

}  // namespace
}  // namespace velkor
