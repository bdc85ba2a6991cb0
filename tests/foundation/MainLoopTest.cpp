// The virtual-time main loop: ordering, timers, cancellation, menu tracking,
// nested runs and synchronous calls from real worker threads.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/VirtualMainLoop.h"

namespace velkor {
namespace {

// Tests measure time relative to start, so they do not depend on the clock's initial reading. loop
// has to be declared before start, because members are initialised in declaration order and start
// reads the loop's clock.
class MainLoopTest : public ::testing::Test {
 protected:
  double elapsed() const { return loop.clock().now() - start; }
  // The task keeps its own copy of name, since it runs long after the argument is gone.
  Task record(std::string name) {
    return [this, name] { log.push_back(name); };
  }

  VirtualMainLoop loop;
  double start = loop.clock().now();
  std::vector<std::string> log;
};

// Delays of 0 and -3 both count as due now, so those tasks line up with the plain posts in
// submission order; the negative one does not jump ahead. At 0.5 the timer likewise keeps its
// place between the two delayed posts.
TEST_F(MainLoopTest, RunsByDueTimeThenSubmissionOrder) {
  loop.postAfter(0.5, record("after 0.5 first"));
  loop.addTimer(0.5, false, false, record("timer 0.5"));
  loop.post(record("post 1"));
  loop.postAfter(0.2, record("after 0.2"));
  loop.postAfter(0, record("after 0"));
  loop.post(record("post 2"));
  loop.postAfter(0.5, record("after 0.5 second"));
  loop.postAfter(-3, record("negative delay"));

  // advance returns how many tasks it ran, here all eight.
  EXPECT_EQ(loop.advance(1.0), 8u);
  EXPECT_EQ(log, (std::vector<std::string>{"post 1", "after 0", "post 2", "negative delay", "after 0.2",
                                           "after 0.5 first", "timer 0.5", "after 0.5 second"}));
  EXPECT_DOUBLE_EQ(elapsed(), 1.0);
}

// key 3 is submitted last, from inside key 2, and still runs before post 1, while the ordinary
// post made beside it goes behind post 2.
TEST_F(MainLoopTest, FirstPostsGoBeforeWaitingWorkInTheirOwnOrder) {
  loop.post(record("post 1"));
  loop.addTimer(0.1, false, false, record("timer"));
  loop.postFirst(record("key 1"));
  loop.post(record("post 2"));
  loop.postFirst([&] {
    log.push_back("key 2");
    loop.post(record("posted by key 2"));
    loop.postFirst(record("key 3"));
  });
  loop.advance(0.1);
  EXPECT_EQ(log, (std::vector<std::string>{"key 1", "key 2", "key 3", "post 1", "post 2", "posted by key 2", "timer"}));

  // A timer already due waits for the first post; a menu holds neither back.
  log.clear();
  // The third argument, true, lets this timer fire during menu tracking, so only the first post's
  // priority can put it second.
  loop.addTimer(0.1, false, true, record("due timer"));
  // The clock passes the timer's time without the loop running: it is due.
  loop.virtualClock().advance(0.2);
  loop.setMenuTracking(true);
  loop.postFirst(record("key during menu"));
  loop.runUntilIdle();
  loop.setMenuTracking(false);
  EXPECT_EQ(log, (std::vector<std::string>{"key during menu", "due timer"}));
  // The total is 0.1 from the first advance plus 0.2 from moving the clock directly.
  EXPECT_NEAR(elapsed(), 0.3, 1e-9) << "a first post never moves time back";
}

TEST_F(MainLoopTest, WorkPostedByWorkRunsAfterWhatIsAlreadyDue) {
  loop.post([&] {
    log.push_back("a");
    loop.post(record("posted by a"));
    loop.postAfter(0.1, record("delayed by a"));
  });
  loop.post(record("b"));

  // The three are a, b and the post made by a. The delayed task is not due, so it stays behind as
  // the one pending entry.
  EXPECT_EQ(loop.runUntilIdle(), 3u);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "posted by a"}));
  EXPECT_EQ(elapsed(), 0.0) << "runUntilIdle must not move time";
  EXPECT_EQ(loop.pendingCount(), 1u);

  loop.advance(0.1);
  EXPECT_EQ(log.back(), "delayed by a");
  EXPECT_EQ(loop.pendingCount(), 0u);
}

// Each delay adds two readings, its own and that of the post it makes, so seen should be 0.1, 0.1,
// 0.3, 0.3, 2.0, 2.0. Had the clock jumped straight to the target, every entry would read 5.
TEST_F(MainLoopTest, AdvanceMovesTheClockToEachDueTime) {
  std::vector<double> seen;
  for (double delay : {0.3, 0.1, 2.0}) {
    loop.postAfter(delay, [&] {
      seen.push_back(elapsed());
      // Work posted from a task is due at that task's time, not at the target.
      loop.post([&] { seen.push_back(elapsed()); });
    });
  }
  loop.advance(5);
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_NEAR(seen[0], 0.1, 1e-9);
  EXPECT_NEAR(seen[1], 0.1, 1e-9);
  EXPECT_NEAR(seen[2], 0.3, 1e-9);
  EXPECT_NEAR(seen[4], 2.0, 1e-9);
  EXPECT_DOUBLE_EQ(elapsed(), 5.0);
}

struct RepeatCase {
  double interval;
  double step;
  int steps;
  int expected;
};

class RepeatingTimerTest : public MainLoopTest, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatingTimerTest, FiresExactlyOncePerIntervalWhateverTheStepSize) {
  const RepeatCase c = GetParam();
  std::vector<double> firings;
  loop.addTimer(c.interval, true, false, [&] { firings.push_back(elapsed()); });
  for (int i = 0; i < c.steps; ++i) loop.advance(c.step);
  ASSERT_EQ(static_cast<int>(firings.size()), c.expected);
  for (std::size_t i = 0; i < firings.size(); ++i) {
    // Each firing is compared with a multiple of the interval rather than with the previous
    // firing, so drift that builds up over many firings would show.
    EXPECT_NEAR(firings[i], c.interval * static_cast<double>(i + 1), 1e-9) << "firing " << i;
  }
  EXPECT_EQ(loop.pendingCount(), 1u) << "a repeating timer stays scheduled";
}

INSTANTIATE_TEST_SUITE_P(Cadence, RepeatingTimerTest,
                         ::testing::Values(RepeatCase{0.2, 1.0, 1, 5},      // one jump
                                           RepeatCase{0.2, 0.1, 10, 5},     // half steps
                                           RepeatCase{0.2, 0.2, 21, 21},    // 21 attempts
                                           RepeatCase{0.1, 0.01, 100, 10},  // many small steps
                                           RepeatCase{3.0, 2.9, 1, 0},      // not yet due
                                           RepeatCase{1.0, 10.0, 1, 10}));

TEST_F(MainLoopTest, OneShotTimerFiresOnce) {
  int fired = 0;
  loop.addTimer(3, false, false, [&] { ++fired; });
  loop.advance(2.999);
  EXPECT_EQ(fired, 0);
  loop.advance(0.001);
  EXPECT_EQ(fired, 1);
  loop.advance(100);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(loop.pendingCount(), 0u);
}

// At 0.2 only the task due at 0.1 has run, so the first two cancels hit waiting entries. The other
// three name nothing that is still scheduled and must be harmless.
TEST_F(MainLoopTest, CancelBeforeDueAndCancelOfFinishedOrUnknownIds) {
  TimerId post = loop.postAfter(1, record("cancelled post"));
  TimerId timer = loop.addTimer(0.5, true, true, record("cancelled timer"));
  TimerId done = loop.postAfter(0.1, record("ran"));
  loop.advance(0.2);
  loop.cancel(post);
  loop.cancel(timer);
  loop.cancel(done);       // already ran
  loop.cancel(TimerId{});  // names nothing
  loop.cancel(TimerId{9999});
  loop.advance(10);
  EXPECT_EQ(log, std::vector<std::string>{"ran"});
  EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(MainLoopTest, RepeatingTimerCancelledFromItsOwnCallbackStops) {
  int fired = 0;
  TimerId id;
  // The callback captures id by reference and reads it only when it fires, after this assignment.
  // Cancelling from within the third firing, at 0.6, must also prevent the timer from being
  // scheduled again.
  id = loop.addTimer(0.2, true, false, [&] {
    if (++fired == 3) loop.cancel(id);
  });
  loop.advance(10);
  EXPECT_EQ(fired, 3);
  EXPECT_EQ(loop.pendingCount(), 0u);
}

// Both tasks are due at 1, so the loop has to look at cancellations again before each task;
// collecting everything due up front would still run the second.
TEST_F(MainLoopTest, TaskCancelsAnotherDueAtTheSameTime) {
  TimerId second;
  loop.postAfter(1, [&] {
    log.push_back("first");
    loop.cancel(second);
  });
  second = loop.postAfter(1, record("second"));
  loop.advance(1);
  EXPECT_EQ(log, std::vector<std::string>{"first"});
}

TEST_F(MainLoopTest, MenuTrackingHoldsBackOnlyTimersNotFlaggedForIt) {
  std::vector<double> plainTimer;
  loop.addTimer(1, true, false, [&] { plainTimer.push_back(elapsed()); });
  int menuTimer = 0;
  loop.addTimer(1, true, true, [&] { ++menuTimer; });

  loop.advance(1.5);
  loop.setMenuTracking(true);
  EXPECT_TRUE(loop.isMenuTracking());
  loop.post(record("post while tracking"));
  loop.postAfter(0.5, record("delayed post while tracking"));
  // The flagged timer fires at 1, 2, 3 and 4, while the plain one keeps only its firing at 1.
  // Posts are not held back, delayed or not.
  loop.advance(3);  // to 4.5
  EXPECT_EQ(plainTimer.size(), 1u);
  EXPECT_EQ(menuTimer, 4);
  EXPECT_EQ(log, (std::vector<std::string>{"post while tracking", "delayed post while tracking"}));

  loop.setMenuTracking(false);
  loop.runUntilIdle();
  // The missed firings at 2, 3 and 4 collapse into one, and the cadence holds.
  ASSERT_EQ(plainTimer.size(), 2u);
  EXPECT_NEAR(plainTimer[1], 4.5, 1e-9);
  // The next firing comes at 5.0, on the original one-second grid, and not at 5.5, one interval
  // after the late firing.
  loop.advance(0.5);
  ASSERT_EQ(plainTimer.size(), 3u);
  EXPECT_NEAR(plainTimer[2], 5.0, 1e-9);
}

// The timer falls due at 1 but is held until the task at 2 ends tracking. It then fires within the
// same advance, so that call has to consider held timers again after each task.
TEST_F(MainLoopTest, TimerHeldByMenuTrackingFiresWhenATaskEndsTracking) {
  loop.setMenuTracking(true);
  loop.addTimer(1, false, false, record("timer"));
  loop.postAfter(2, [&] {
    log.push_back("menu closed");
    loop.setMenuTracking(false);
  });
  loop.advance(3);
  EXPECT_EQ(log, (std::vector<std::string>{"menu closed", "timer"}));
}

// The outer task stays on the stack while runNested drives the same loop, so work queued earlier
// runs before the dialog returns. runUntilIdle does not move time by itself; here the nested run
// takes the clock to 3.
TEST_F(MainLoopTest, NestedRunDrainsPostsAndTimersUntilTheConditionHolds) {
  bool closed = false;
  bool nestedResult = false;
  double returnedAt = 0;
  loop.post([&] {
    log.push_back("dialog opens");
    loop.post(record("post inside dialog"));
    loop.addTimer(3, false, false, [&] {
      log.push_back("dialog closes");
      closed = true;
    });
    nestedResult = loop.runNested([&] { return closed; });
    returnedAt = elapsed();
    log.push_back("dialog returned");
  });
  loop.post(record("queued before dialog"));

  loop.runUntilIdle();
  EXPECT_TRUE(nestedResult);
  EXPECT_NEAR(returnedAt, 3.0, 1e-9) << "the nested run waits (in virtual time) for the timer";
  EXPECT_EQ(log, (std::vector<std::string>{"dialog opens", "queued before dialog", "post inside dialog",
                                           "dialog closes", "dialog returned"}));
}

TEST_F(MainLoopTest, NestedRunReportsWhenItCanNeverFinish) {
  // With an empty loop nothing can ever change the condition, so the call gives up at once instead
  // of hanging.
  EXPECT_FALSE(loop.runNested([] { return false; })) << "nothing scheduled";

  int ticks = 0;
  loop.addTimer(1, true, false, [&] { ++ticks; });
  // A repeating timer never leaves the loop empty, so this limit is what ends the run, after ten
  // firings.
  loop.setNestedRunLimit(10);
  EXPECT_FALSE(loop.runNested([] { return false; }));
  EXPECT_EQ(ticks, 10);
  // Two more firings bring ticks to 12 and satisfy the condition. The limit therefore applies to
  // each nested run separately; a shared count would already be used up.
  EXPECT_TRUE(loop.runNested([&] { return ticks == 12; }));
}

TEST_F(MainLoopTest, TaskExceptionReachesTheCallerAndTheLoopGoesOn) {
  int fired = 0;
  loop.addTimer(1, true, false, [&] {
    if (++fired == 1) throw std::runtime_error("first firing fails");
  });
  loop.postAfter(1.5, record("later"));
  // The exception cuts the advance short, leaving the clock at 1.0 instead of 5. The next advance
  // goes to 2.0 and picks up both the task due at 1.5 and the timer's second firing.
  EXPECT_THROW(loop.advance(5), std::runtime_error);
  EXPECT_NEAR(elapsed(), 1.0, 1e-9);
  loop.advance(1);
  EXPECT_EQ(fired, 2) << "a repeating timer that threw is still scheduled";
  EXPECT_EQ(log, std::vector<std::string>{"later"});
}

// The fixture creates the loop on the test's own thread, which makes that the main thread.
// EXPECT_THROW catches the exceptions inside the other thread, where an escaping one would end the
// process.
TEST_F(MainLoopTest, DrivingTheLoopOffItsThreadIsRefused) {
  std::thread other([&] {
    EXPECT_FALSE(loop.isMainThread());
    EXPECT_THROW(loop.advance(1), std::logic_error);
    EXPECT_THROW(loop.runUntilIdle(), std::logic_error);
    EXPECT_THROW(loop.setMenuTracking(true), std::logic_error);
  });
  other.join();
  EXPECT_TRUE(loop.isMainThread());
}

TEST_F(MainLoopTest, InvokeSyncFromWorkerRunsOnMainThreadAndReturnsTheResult) {
  const auto mainId = std::this_thread::get_id();
  // A plain int is enough because the main thread alone touches it; the worker receives just the
  // returned value, 1 times 10.
  int mainOnlyState = 0;
  std::thread::id ranOn;
  std::promise<int> result;
  std::thread worker([&] {
    result.set_value(loop.invokeSync([&] {
      ranOn = std::this_thread::get_id();
      return ++mainOnlyState * 10;
    }));
  });

  // Waits until the worker's call is queued. Without this, runUntilIdle could find the loop empty
  // and return, and join would then wait forever for a worker that nobody serves.
  ASSERT_TRUE(loop.waitUntilPending(1, 10));
  EXPECT_EQ(mainOnlyState, 0) << "nothing runs until the test drains the loop";
  EXPECT_EQ(loop.runUntilIdle(), 1u);
  worker.join();
  EXPECT_EQ(result.get_future().get(), 10);
  EXPECT_EQ(ranOn, mainId);
}

// The exception travels back to the thread that called invokeSync, so runUntilIdle here returns
// normally. A task queued with post or addTimer differs: its exception comes out of the call that
// drives the loop.
TEST_F(MainLoopTest, InvokeSyncRethrowsInTheWorker) {
  std::exception_ptr caught;
  std::thread worker([&] {
    try {
      loop.invokeSync([] { throw std::invalid_argument("bad"); });
    } catch (...) {
      caught = std::current_exception();
    }
  });
  ASSERT_TRUE(loop.waitUntilPending(1, 10));
  loop.runUntilIdle();
  worker.join();
  ASSERT_TRUE(caught);
  EXPECT_THROW(std::rethrow_exception(caught), std::invalid_argument);
}

// Queueing the call and waiting for it would deadlock, since the waiting thread is the one that
// has to run the loop.
TEST_F(MainLoopTest, InvokeSyncOnTheMainThreadRunsInline) {
  EXPECT_EQ(loop.invokeSync([] { return std::string("inline"); }), "inline");
  EXPECT_EQ(loop.pendingCount(), 0u);
}

// The loop is held by a unique_ptr so that it can be destroyed in the middle of the test. Dropping
// the queued call unrun has to wake the worker with std::future_error; otherwise join would never
// return.
TEST(MainLoopLifetimeTest, WorkerIsReleasedWhenTheLoopGoesAwayUnrun) {
  auto loop = std::make_unique<VirtualMainLoop>();
  std::exception_ptr caught;
  std::thread worker([&] {
    try {
      loop->invokeSync([] {});
    } catch (...) {
      caught = std::current_exception();
    }
  });
  // The call must already be queued before the loop is destroyed, so that the worker is waiting on
  // it by then.
  ASSERT_TRUE(loop->waitUntilPending(1, 10));
  loop.reset();
  worker.join();
  ASSERT_TRUE(caught);
  EXPECT_THROW(std::rethrow_exception(caught), std::future_error);
}

TEST(MainLoopClockTest, SharedClockMovesWithTheLoop) {
  VirtualClock clock(50.0);
  // The loop uses the caller's clock itself, not a copy, as the address check at the end shows.
  // The clock is therefore declared first and outlives the loop. Starting from 50, the task sees
  // 52 and the advance ends at 55.
  VirtualMainLoop loop(clock);
  double seen = 0;
  loop.postAfter(2, [&] { seen = clock.now(); });
  loop.advance(5);
  EXPECT_DOUBLE_EQ(seen, 52.0);
  EXPECT_DOUBLE_EQ(clock.now(), 55.0);
  EXPECT_EQ(&loop.clock(), &clock);
}

}  // namespace
}  // namespace velkor
