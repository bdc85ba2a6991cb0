// The restore coordinators on virtual time: when they read, retry and look,
// and the one result each start ends with.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "foundation/VirtualMainLoop.h"
#include "window_groups/WorkspaceRestorePlan.h"

namespace velkor {
namespace {

class CoordinatorTest : public ::testing::Test {
 protected:
  WorkspaceSchedule schedule() {
    return [this](double delay, std::function<void()> work) { loop.postAfter(delay, std::move(work)); };
  }
  double elapsed() const { return loop.clock().now() - start; }
  // Runs everything due in the next `seconds`.
  void run(double seconds = 5) { loop.advance(seconds); }

  VirtualMainLoop loop;
  double start = loop.clock().now();
};

const Rect target{{
                      100,
                      80,
                  },
                  {800, 600}};

TEST_F(CoordinatorTest, FrameIsReadFourTimesAndRequestedAgainAfterEachMismatchButTheLast) {
  std::vector<double> reads, retries;
  std::vector<WorkspaceFrameResult> results;
  WorkspaceFrameCoordinator::start(
      target, 4, schedule(),
      [&]() -> std::optional<Rect> {
        reads.push_back(elapsed());
        return Rect{{110, 80}, {800, 600}};  // the window keeps moving itself away
      },
      [] { return true; }, [&] { retries.push_back(elapsed()); },
      [&](WorkspaceFrameResult r) { results.push_back(r); });
  run();
  ASSERT_EQ(reads.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(reads[i], 0.15 * double(i + 1), 1e-9);
  EXPECT_EQ(retries.size(), 3u);
  EXPECT_EQ(results, std::vector<WorkspaceFrameResult>{WorkspaceFrameResult::unconfirmed});
}

TEST_F(CoordinatorTest, FrameToleranceIsTwoPointsAndNeedsFiniteValues) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::optional<Rect> read;
    bool matches;
  };
  const std::vector<Case> cases{
      {"2.0 off everywhere", Rect{{102, 78}, {802, 598}}, true},
      {"2.01 off once", Rect{{100, 80}, {802.01, 600}}, false},
      {"infinite width", Rect{{100, 80}, {inf, 600}}, false},
      {"not a number", Rect{{std::nan(""), 80}, {800, 600}}, false},
      {"unreadable", std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(WorkspaceFrameCoordinator::matches(c.read, target), c.matches) << c.name;
}

TEST_F(CoordinatorTest, OneFrameAttemptNeverSchedulesAgainOrRetries) {
  int reads = 0, retries = 0;
  std::optional<WorkspaceFrameResult> result;
  WorkspaceFrameCoordinator::start(
      target, 1, schedule(), [&]() -> std::optional<Rect> { return ++reads, std::nullopt; }, [] { return true; },
      [&] { ++retries; }, [&](WorkspaceFrameResult r) { result = r; });
  run();
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(retries, 0);
  EXPECT_EQ(result, WorkspaceFrameResult::unconfirmed);
}

TEST_F(CoordinatorTest, AClosedContinueCheckEndsEveryChainCancelledWithoutActing) {
  int calls = 0;
  std::vector<std::string> results;
  auto never = [] { return false; };
  WorkspaceFrameCoordinator::start(
      target, 4, schedule(), [&]() -> std::optional<Rect> { return ++calls, target; }, never, nullptr,
      [&](WorkspaceFrameResult r) { results.push_back(r == WorkspaceFrameResult::cancelled ? "frame" : "?"); });
  WorkspaceReopenCoordinator::start(
      12, schedule(), [&]() -> WorkspaceReopenMatchValue { return ++calls, WorkspaceReopenMatch::Found{1}; },
      [&](int) { return ++calls, true; }, never,
      [&](ReopenedWindowPlacement p) { results.push_back(p == ReopenedWindowPlacement::cancelled ? "reopen" : "?"); });
  WorkspaceExistingCoordinator::start(
      [](std::function<void()> w) { w(); }, [](std::function<void()> w) { w(); }, never,
      [&]() -> std::optional<bool> { return ++calls, true; }, [&] { ++calls; }, [&] { return ++calls, true; },
      [&](WorkspaceExistingResultValue r) {
        results.push_back(std::holds_alternative<WorkspaceExistingResult::Cancelled>(r) ? "existing" : "?");
      });
  run();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(results, (std::vector<std::string>{"existing", "reopen", "frame"}));
}

TEST_F(CoordinatorTest, ExistingWindowRunsEveryStepAndIsCancelledWhenTheCheckTurnsAfterRaise) {
  std::vector<std::string> steps;
  bool open = true;
  std::optional<WorkspaceExistingResultValue> result;
  auto hop = [](std::function<void()> w) { w(); };
  WorkspaceExistingCoordinator::start(
      hop, hop, [&] { return open; },
      [&]() -> std::optional<bool> {
        steps.push_back("prepare");
        return false;
      },
      [&] { steps.push_back("activate"); },
      [&] {
        steps.push_back("raise");
        open = false;
        return true;
      },
      [&](WorkspaceExistingResultValue r) { result = r; });
  EXPECT_EQ(steps, (std::vector<std::string>{"prepare", "activate", "raise"}));
  ASSERT_TRUE(result);
  EXPECT_TRUE(std::holds_alternative<WorkspaceExistingResult::Cancelled>(*result));

  open = true;
  steps.clear();
  WorkspaceExistingCoordinator::start(
      hop, hop, [&] { return open; }, [&]() -> std::optional<bool> { return false; }, [] {}, [] { return true; },
      [&](WorkspaceExistingResultValue r) { result = r; });
  EXPECT_EQ(*result, WorkspaceExistingResultValue(WorkspaceExistingResult::Completed{false, true}));
}

TEST_F(CoordinatorTest, ReopenLooksEveryQuarterSecondAndTheLastAnswerDecides) {
  struct Case {
    const char* name;
    std::function<WorkspaceReopenMatchValue(int attempt)> answer;
    bool placeAccepts;
    ReopenedWindowPlacement expected;
    size_t lookups;
  };
  using namespace WorkspaceReopenMatch;
  const std::vector<Case> cases{
      {"ambiguous eleven times, then found",
       [](int i) -> WorkspaceReopenMatchValue {
         if (i < 11) return Ambiguous{};
         return Found{2};
       },
       true, ReopenedWindowPlacement::requested, 12},
      {"found late but waiting last",
       [](int i) -> WorkspaceReopenMatchValue {
         if (i == 3) return Ambiguous{};
         return Waiting{};
       },
       true, ReopenedWindowPlacement::notFound, 12},
      {"ambiguous last", [](int) -> WorkspaceReopenMatchValue { return Ambiguous{}; }, true,
       ReopenedWindowPlacement::ambiguous, 12},
      {"window opens after 1.1 s", nullptr, true, ReopenedWindowPlacement::requested, 6},
      {"placement refused", [](int) -> WorkspaceReopenMatchValue { return Found{0}; }, false,
       ReopenedWindowPlacement::failed, 1},
  };
  for (const auto& c : cases) {
    std::vector<double> lookups;
    int places = 0;
    std::optional<ReopenedWindowPlacement> result;
    const double begin = loop.clock().now();
    WorkspaceReopenCoordinator::start(
        12, schedule(),
        [&]() -> WorkspaceReopenMatchValue {
          const double at = loop.clock().now() - begin;
          lookups.push_back(at);
          if (!c.answer) return at >= 1.1 ? WorkspaceReopenMatchValue(Found{0}) : WorkspaceReopenMatchValue(Waiting{});
          return c.answer(static_cast<int>(lookups.size()) - 1);
        },
        [&](int) { return ++places, c.placeAccepts; }, [] { return true; },
        [&](ReopenedWindowPlacement p) { result = p; });
    run();
    EXPECT_EQ(result, c.expected) << c.name;
    ASSERT_EQ(lookups.size(), c.lookups) << c.name;
    EXPECT_NEAR(lookups.back(), 0.25 * double(c.lookups - 1), 1e-9) << c.name;
    EXPECT_LE(places, 1) << c.name;
  }
}

}  // namespace
}  // namespace velkor
