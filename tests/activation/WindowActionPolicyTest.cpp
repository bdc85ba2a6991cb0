/*
 * Pins down the rules behind window actions without a controller or a desktop: which action
 * becomes a deferred step, whether that step may still run, and which row is selected afterwards.
 * The dispatch and close tests pass in the scheduler, the check for being current and the work
 * itself as lambdas. Their scheduler only stores the closure, so a test can change the check's
 * answer between request and run. Dispatch checks at both moments, a close only when it runs. The
 * selection tables work on plain positions and counts, where nullopt means that there is nothing
 * to select.
 */
#include "activation/WindowActionPolicy.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace velkor {
namespace {

// Close, minimize, full screen and zoom need a window and yield nothing without one. Hide and quit
// concern the application, so a row without a window will do.
TEST(WindowActionPolicy, PlanTable) {
  using A = WindowAction;
  struct Case {
    WindowAction action;
    bool hasWindow;
    std::optional<WindowAction> expected;
  };
  const std::vector<Case> cases = {
      {A::close, true, A::close},
      {A::close, false, std::nullopt},
      {A::minimize, true, A::minimize},
      {A::minimize, false, std::nullopt},
      {A::toggleFullScreen, true, A::toggleFullScreen},
      {A::toggleFullScreen, false, std::nullopt},
      {A::zoom, true, A::zoom},
      {A::zoom, false, std::nullopt},
      {A::hide, false, A::hide},
      {A::hide, true, A::hide},
      {A::quit, false, A::quit},
      // Not deferred steps: they have routes of their own.
      {A::toggleMinimized, true, std::nullopt},
      {A::toggleHidden, true, std::nullopt},
      {A::reopen, false, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WindowActionPolicy::plan(c.action, c.hasWindow), c.expected)
        << static_cast<int>(c.action) << " " << c.hasWindow;
}

// One record per scenario keeps the counts apart. The lambdas refer to its counters, so it has to
// outlive the closures it stores.
struct DispatchRecord {
  std::vector<std::function<void()>> scheduled;
  int performs = 0;
  int stales = 0;
};

TEST(WindowActionPolicy, DispatchChecksAtRequestAndAgainWhenItRuns) {
  // Not current at the request: stale at once, nothing scheduled.
  DispatchRecord early;
  EXPECT_FALSE(WindowActionPolicy::dispatch([] { return false; },
                                            [&](std::function<void()> w) { early.scheduled.push_back(std::move(w)); },
                                            [&] { ++early.performs; }, [&] { ++early.stales; }));
  EXPECT_EQ(early.stales, 1);
  EXPECT_TRUE(early.scheduled.empty());

  // Current at the request, gone when the work runs: one stale from the work.
  bool current = true;
  DispatchRecord late;
  // The result tells whether work was scheduled, not whether it was performed: this call returns
  // true and still ends as stale. The check captures current by reference, so the change below
  // reaches the closure already stored.
  EXPECT_TRUE(WindowActionPolicy::dispatch([&] { return current; },
                                           [&](std::function<void()> w) { late.scheduled.push_back(std::move(w)); },
                                           [&] { ++late.performs; }, [&] { ++late.stales; }));
  EXPECT_EQ(late.stales, 0);
  current = false;
  // With at() an empty list throws and fails the test, where [] would be undefined behaviour.
  late.scheduled.at(0)();
  EXPECT_EQ(late.performs, 0);
  EXPECT_EQ(late.stales, 1);

  // Current both times: exactly one perform.
  DispatchRecord ok;
  WindowActionPolicy::dispatch([] { return true; },
                               [&](std::function<void()> w) { ok.scheduled.push_back(std::move(w)); },
                               [&] { ++ok.performs; }, [&] { ++ok.stales; });
  ok.scheduled.at(0)();
  EXPECT_EQ(ok.performs, 1);
  EXPECT_EQ(ok.stales, 0);
}

TEST(WindowCloseCoordinator, StaleWorkNeverPresses) {
  std::vector<std::function<void()>> scheduled;
  int presses = 0;
  std::vector<WindowCloseOutcome> outcomes;
  bool current = true;
  WindowCloseCoordinator::start([&](std::function<void()> w) { scheduled.push_back(std::move(w)); },
                                [&] { return current; },
                                [&] {
                                  // Would report accepted if it were called, so the stale outcome
                                  // below can only come from the coordinator's own check.
                                  ++presses;
                                  return WindowCloseOutcome::accepted;
                                },
                                [&](WindowCloseOutcome o) { outcomes.push_back(o); });
  ASSERT_EQ(scheduled.size(), 1u);  // no check before scheduling
  current = false;
  scheduled[0]();
  EXPECT_EQ(presses, 0);
  EXPECT_EQ(outcomes, std::vector<WindowCloseOutcome>{WindowCloseOutcome::stale});

  scheduled.clear();
  outcomes.clear();
  current = true;
  // The asynchronous form hands the press a callback instead of taking a return value. The outcome
  // passed to it, here unconfirmed, has to arrive unchanged.
  WindowCloseCoordinator::startAsync(
      [&](std::function<void()> w) { scheduled.push_back(std::move(w)); }, [&] { return current; },
      [&](std::function<void(WindowCloseOutcome)> done) { done(WindowCloseOutcome::unconfirmed); },
      [&](WindowCloseOutcome o) { outcomes.push_back(o); });
  scheduled.at(0)();
  EXPECT_EQ(outcomes, std::vector<WindowCloseOutcome>{WindowCloseOutcome::unconfirmed});
}

TEST(PostSelection, ActionAndCloseTables) {
  struct ActionCase {
    int64_t current, count;
    const char* preference;
    std::optional<int64_t> expected;
  };
  // The row stays in the list after these actions, so "next" from 1 of 5 gives 2. Both ends hold
  // instead of wrapping: "next" from 4 stays 4, "previous" from 0 stays 0. Unknown words keep the
  // current row, while a position outside 0 to count - 1 gives nothing.
  for (const auto& c : std::vector<ActionCase>{{4, 5, "next", 4},
                                               {4, 5, "last", 4},
                                               {4, 5, "first", 0},
                                               {1, 5, "next", 2},
                                               {0, 5, "previous", 0},
                                               {3, 5, "previous", 2},
                                               {2, 5, "retain", 2},
                                               {2, 5, "dismiss", 2},
                                               {2, 5, "bogus", 2},
                                               {5, 5, "next", std::nullopt},
                                               {-1, 5, "next", std::nullopt},
                                               {0, 0, "first", std::nullopt}})
    EXPECT_EQ(PostActionSelection::index(c.current, c.count, c.preference), c.expected)
        << c.current << "/" << c.count << " " << c.preference;

  struct CloseCase {
    // Here count is the number of rows left after the removal, so removed may equal it: {3, 3} is
    // the last of four rows closed, and the result falls back to 2. For "next" the following row
    // has already slid into the gap, so removing 1 gives 1, not 2. An absent or unknown preference
    // acts like "next" in these rows.
    int64_t removed, count;
    std::optional<std::string> preference;
    std::optional<int64_t> expected;
  };
  for (const auto& c : std::vector<CloseCase>{{3, 3, std::nullopt, 2},
                                              {1, 3, std::nullopt, 1},
                                              {1, 3, "next", 1},
                                              {1, 3, "previous", 0},
                                              {1, 3, "last", 2},
                                              {0, 3, "previous", 0},
                                              {3, 3, "previous", 2},
                                              {2, 3, "first", 0},
                                              {1, 3, "sideways", 1},
                                              {0, 0, std::nullopt, std::nullopt},
                                              {-1, 3, "next", std::nullopt}})
    EXPECT_EQ(PostCloseSelection::index(c.removed, c.count, c.preference), c.expected)
        << c.removed << "/" << c.count << " " << c.preference.value_or("<absent>");

  // index() puts up with unknown words, so isOption() is what tells a valid setting from another.
  // It is case-sensitive, and "retain" is no option after a close because the row is gone.
  EXPECT_TRUE(PostActionSelection::isOption("retain"));
  EXPECT_FALSE(PostActionSelection::isOption("dismiss"));
  EXPECT_FALSE(PostCloseSelection::isOption("retain"));
  EXPECT_FALSE(PostCloseSelection::isOption("Next"));
}

}  // namespace
}  // namespace velkor
