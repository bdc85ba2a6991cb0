/*
 * Checks moving a window to the centre of another display and confirming that it arrived. A
 * request validates its policy, plans the target, checks the destination, sets the position once
 * and then reads the frame at intervals until it matches or the checks run out. Every test runs on
 * a virtual loop, so delays pass only when the test advances it, and the recorded outcomes show
 * that a request finishes exactly once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/VirtualMainLoop.h"
#include "spaces/DisplayMoveCoordinator.h"

namespace velkor {
namespace {

using O = DisplayMoveOutcome;

// One move on virtual time: the window reaches `arrivesAt` (seconds after
// the position was set) at the position it was sent to plus `offset`.
struct MoveRig {
  VirtualMainLoop loop;
  Rect frame{{100, 100}, {400, 300}};
  Rect display{{1440, 0}, {1280, 800}};
  // None stands for an unknown result and ends as unverified, false ends as rejected; only true
  // leads on to the frame checks.
  std::optional<bool> setAnswer = true;
  double arrivesAt = 0.0;
  Point offset{0, 0};
  // Gets the number of the call, counted from 1, so a test can let the destination become invalid
  // at a chosen step.
  std::function<bool(int call)> valid = [](int) { return true; };

  int setCalls = 0;
  int validCalls = 0;
  int reads = 0;
  std::optional<double> setAt;
  std::optional<Point> target;
  std::vector<O> outcomes;
  std::vector<double> checkTimes;

  std::shared_ptr<DisplayMoveRequest> start(DisplayMovePolicy policy = {3, 0.15}) {
    // The coordinator is gone when this function returns, while checks may still be pending on the
    // loop. The callbacks capture the rig, so the rig must stay in place until the loop has run.
    DisplayMoveCoordinator coordinator(
        [this](double delay, std::function<void()> work) { loop.postAfter(delay, std::move(work)); });
    DisplayMoveCoordinator::Operations ops;
    ops.frame = [this]() -> std::optional<Rect> { return frame; };
    ops.destinationValid = [this] { return valid(++validCalls); };
    ops.setPosition = [this](Point p) {
      ++setCalls;
      target = p;
      setAt = loop.clock().now();
      return setAnswer;
    };
    ops.readFrame = [this]() -> std::optional<Rect> {
      ++reads;
      checkTimes.push_back(loop.clock().now() - *setAt);
      // The small margin absorbs floating-point error in the clock difference. Before arrival the
      // old frame is returned. The time is measured from setAt, so a read must not come before the
      // position was set.
      if (loop.clock().now() - *setAt + 1e-9 < arrivesAt) return frame;
      return Rect{{target->x + offset.x, target->y + offset.y}, frame.size};
    };
    return coordinator.startAsync(display, policy, ops, [this](O o) { outcomes.push_back(o); });
  }
  void run(double seconds) { loop.advance(seconds); }
};

TEST(DisplayMoveCoordinator, ChecksUpToTheLimitAndJudgesTheOriginWithinTwoPoints) {
  struct Case {
    const char* name;
    double arrivesAt;
    Point offset;
    O outcome;
    int checks;
  };
  const Case cases[] = {
      {"there at once", 0.0, {0, 0}, O::confirmed, 1},
      {"arrives after 0.2 s: the third check", 0.2, {0, 0}, O::confirmed, 3},
      {"1.9 and 2.0 points off is there", 0.0, {1.9, 2.0}, O::confirmed, 1},
      {"2.5 points off after three checks", 0.0, {2.5, 0}, O::notAtRequestedPosition, 3},
  };
  for (const auto& c : cases) {
    MoveRig rig;
    rig.arrivesAt = c.arrivesAt;
    rig.offset = c.offset;
    rig.start();
    rig.run(2.0);
    EXPECT_EQ(rig.outcomes, std::vector<O>{c.outcome}) << c.name;
    EXPECT_EQ(rig.reads, c.checks) << c.name;
    EXPECT_EQ(rig.setCalls, 1) << c.name;
    ASSERT_TRUE(rig.target);
    // Works out to (1880, 250): the display's own origin of 1440 is added to the horizontal margin
    // of 440.
    EXPECT_EQ(*rig.target, (Point{1440 + (1280 - 400) / 2.0, (800 - 300) / 2.0})) << "centred on the display";
  }
  MoveRig rig;
  // Five points off is never accepted, so all three checks run and their times can be compared:
  // the first at once, the others 0.15 s apart.
  rig.offset = {5, 0};
  rig.start();
  rig.run(2.0);
  const std::vector<double> expected{0.0, 0.15, 0.30};
  ASSERT_EQ(rig.checkTimes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(rig.checkTimes[i], expected[i], 1e-9) << i;
}

TEST(DisplayMoveCoordinator, RefusalsEndAtOnceWithoutSettingThePosition) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (auto policy : {DisplayMovePolicy{0, 0.1}, DisplayMovePolicy{21, 0.1}, DisplayMovePolicy{3, -0.1},
                      DisplayMovePolicy{3, inf}, DisplayMovePolicy{3, nan}}) {
    MoveRig rig;
    rig.start(policy);
    rig.run(1.0);
    EXPECT_EQ(rig.outcomes, std::vector<O>{O::invalidPolicy});
    EXPECT_EQ(rig.setCalls, 0);
  }
  MoveRig zero;
  zero.start({3, -0.0});
  zero.run(1.0);
  EXPECT_EQ(zero.outcomes, std::vector<O>{O::confirmed}) << "negative zero counts as zero";

  MoveRig big;
  // Plain centring would give (-780, -550) and push the title area off the display, so the origin
  // is held at the display's corner.
  big.frame = Rect{{0, 0}, {3000, 2000}};
  big.display = Rect{{0, 0}, {1440, 900}};
  big.start();
  big.run(1.0);
  EXPECT_EQ(*big.target, (Point{0, 0})) << "a window larger than the display goes to its top-left corner";

  MoveRig invalid;
  invalid.display = Rect{{0, 0}, {0, 900}};
  auto request = invalid.start();
  invalid.run(1.0);
  EXPECT_EQ(invalid.outcomes, std::vector<O>{O::unableToPlan});
  EXPECT_EQ(request->unplannedReason(), SpaceVisibility::Reason::invalidDisplay);

  for (auto [answer, outcome] :
       {std::pair{std::optional<bool>{}, O::unverified}, std::pair{std::optional<bool>{false}, O::rejected}}) {
    MoveRig rig;
    rig.setAnswer = answer;
    rig.start();
    rig.run(1.0);
    EXPECT_EQ(rig.outcomes, std::vector<O>{outcome});
    EXPECT_EQ(rig.reads, 0) << "no check runs";
  }
}

TEST(DisplayMoveCoordinator, DestinationChangesAndCancellationFinishOnce) {
  MoveRig before;
  before.valid = [](int) { return false; };
  before.start();
  before.run(1.0);
  EXPECT_EQ(before.outcomes, std::vector<O>{O::destinationChanged});
  EXPECT_EQ(before.setCalls, 0);

  // Valid at the start and before the read; false right after the read.
  MoveRig between;
  // Call 1 comes before the position is set, call 2 before the read and call 3 after it. The
  // window is already at its target by then, yet the changed destination outweighs the match.
  between.valid = [](int call) { return call < 3; };
  between.start();
  between.run(1.0);
  EXPECT_EQ(between.outcomes, std::vector<O>{O::destinationChanged});
  EXPECT_EQ(between.reads, 1);

  MoveRig cancelled;
  // The late arrival keeps the first check from confirming. At 0.05 s that check is done and the
  // next, due at 0.15 s, is still waiting when the request is cancelled; the second cancel adds no
  // outcome.
  cancelled.arrivesAt = 10;
  auto request = cancelled.start();
  cancelled.run(0.05);
  request->cancel();
  request->cancel();
  cancelled.run(1.0);
  EXPECT_EQ(cancelled.outcomes, std::vector<O>{O::cancelled});
  EXPECT_EQ(cancelled.reads, 1) << "the pending check did nothing";
}

}  // namespace
}  // namespace velkor
