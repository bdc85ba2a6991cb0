// The swipe recognizer on virtual time stamps: three fingers, horizontal,
// thresholds 0.12 / 0.16 / 0.35 s / 0.025.
#include <gtest/gtest.h>

#include <cmath>

#include "gestures/TrackpadSwipe.h"

namespace velkor {
namespace {

using Events = std::vector<TrackpadSwipeEvent>;
using swipe_event::Begin;
using swipe_event::Cancel;
using swipe_event::Finish;
using swipe_event::Step;

// Ids are the index plus one, so two calls with the same number of fingers describe the same
// fingers moved. The dx shift applies to all of them, which makes their mean travel equal to dx,
// and y is an absolute position, not an offset.
std::vector<TrackpadContact> fingersAt(std::vector<double> xs, double dx = 0, double y = 0.5) {
  std::vector<TrackpadContact> out;
  for (std::size_t i = 0; i < xs.size(); ++i) out.push_back({static_cast<int64_t>(i + 1), xs[i] + dx, y, false});
  return out;
}

Events steps(int direction, int count) { return Events(static_cast<std::size_t>(count), Step{direction}); }

template <typename S>
bool in(const TrackpadSwipe& swipe) {
  return std::holds_alternative<S>(swipe.state);
}

// Valid only while the swipe is engaged; std::get throws in any other state, so check the state
// first where that is in doubt.
int position(const TrackpadSwipe& swipe) { return std::get<TrackpadSwipe::Engaged>(swipe.state).position; }

const std::vector<double> kBase = {0.40, 0.50, 0.60};

TEST(TrackpadSwipeTest, TravelAlongTheAxisBeginsAndStepsBothWays) {
  struct Row {
    double dx;
    Events events;
    int position;
  };
  // From one baseline: begin at 0.12, a step every further 0.16, back through the start.
  const std::vector<Row> rows = {
      {0.11, {}, 0},          {0.13, {Begin{1}}, 1},   {0.26, {}, 1},           {0.30, {Step{1}}, 2},
      {0.0, steps(-1, 2), 0}, {-0.13, {Step{-1}}, -1}, {-0.29, {Step{-1}}, -2},
  };
  TrackpadSwipe swipe;
  double t = 0;
  EXPECT_TRUE(swipe.update(fingersAt(kBase), t).empty());
  EXPECT_TRUE(in<TrackpadSwipe::Primed>(swipe));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.dx);
    EXPECT_EQ(swipe.update(fingersAt(kBase, row.dx), t += 0.01), row.events);
    // The 0.11 row has position 0 without being engaged, so it has no position to read. The 0.0
    // row also has position 0 but is engaged, and is checked: coming back to the start does not
    // end the swipe.
    if (row.position != 0 || in<TrackpadSwipe::Engaged>(swipe)) {
      ASSERT_TRUE(in<TrackpadSwipe::Engaged>(swipe));
      EXPECT_EQ(position(swipe), row.position);
    }
  }
  // Lifting everything at once finishes and goes straight to Idle, without passing through
  // Blocked.
  EXPECT_EQ(swipe.update({}, t += 0.01), Events{Finish{}});
  EXPECT_TRUE(in<TrackpadSwipe::Idle>(swipe));
}

TEST(TrackpadSwipeTest, ReverseSwipeBeginsBackwards) {
  TrackpadSwipe swipe;
  swipe.update(fingersAt(kBase), 0);
  EXPECT_EQ(swipe.update(fingersAt(kBase, -0.13), 0.01), Events{Begin{-1}});
}

TEST(TrackpadSwipeTest, AtMostFiveStepsPerFrame) {
  // The base sits near the left edge so that a shift of 0.95 still keeps the rightmost finger on
  // the pad, at 0.99.
  const std::vector<double> low = {0.02, 0.03, 0.04};
  TrackpadSwipe swipe;
  swipe.update(fingersAt(low), 0);
  EXPECT_EQ(swipe.update(fingersAt(low, 0.13), 0.01), Events{Begin{1}});
  EXPECT_EQ(swipe.update(fingersAt(low), 0.02), Events{Step{-1}});
  // Travel of 0.95 corresponds to position 1 + floor((0.95 - 0.12) / 0.16) = 6, and the swipe
  // stands at 0. Five steps come out now and the sixth follows on the next frame, although the
  // fingers have not moved: the excess is postponed, not dropped.
  EXPECT_EQ(swipe.update(fingersAt(low, 0.95), 0.03), steps(1, 5));
  EXPECT_EQ(position(swipe), 5);
  EXPECT_EQ(swipe.update(fingersAt(low, 0.95), 0.04), steps(1, 1));
  EXPECT_EQ(position(swipe), 6);
}

TEST(TrackpadSwipeTest, GatheringRefusesSlowWanderingOrExtraFingers) {
  struct Row {
    const char* name;
    std::vector<TrackpadContact> first;
    std::vector<TrackpadContact> second;
    double secondTime;
    bool blocked;
  };
  const auto two = fingersAt({0.40, 0.50});
  // The two variants lie on either side of the 0.025 movement tolerance: 0.03 is refused and 0.02
  // is accepted.
  auto wandered = fingersAt(kBase);
  wandered[0].x += 0.03;
  auto stillish = fingersAt(kBase);
  stillish[0].x += 0.02;
  const std::vector<Row> rows = {
      {"third finger after 0.36 s", two, fingersAt(kBase), 0.36, true},
      {"third finger at exactly 0.35 s", two, fingersAt(kBase), 0.35, false},
      {"a finger moved 0.03 while gathering", two, wandered, 0.1, true},
      {"a finger moved 0.02 while gathering", two, stillish, 0.1, false},
      {"four fingers for a three-finger swipe", two, fingersAt({0.1, 0.2, 0.3, 0.4}), 0.1, true},
      {"a gathered finger lifted", two, fingersAt({0.40}), 0.1, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TrackpadSwipe swipe;
    // Two of the three fingers land at time 0, so secondTime is also the time spent gathering. The
    // limit is inclusive: 0.35 passes and 0.36 does not.
    EXPECT_TRUE(swipe.update(row.first, 0).empty());
    EXPECT_TRUE(in<TrackpadSwipe::Gathering>(swipe));
    EXPECT_TRUE(swipe.update(row.second, row.secondTime).empty());
    EXPECT_EQ(in<TrackpadSwipe::Blocked>(swipe), row.blocked);
    if (row.blocked) {
      // Refused until every finger is up, whatever the fingers do meanwhile.
      EXPECT_TRUE(swipe.update(fingersAt(kBase, 0.3), row.secondTime + 0.01).empty());
      EXPECT_TRUE(in<TrackpadSwipe::Blocked>(swipe));
      EXPECT_TRUE(swipe.update({}, row.secondTime + 0.02).empty());
      EXPECT_TRUE(in<TrackpadSwipe::Idle>(swipe));
    }
  }
}

TEST(TrackpadSwipeTest, PrimedAndEngagedEndings) {
  struct Row {
    const char* name;
    bool engage;
    std::vector<TrackpadContact> frame;
    Events events;
    bool blocked;
  };
  auto across = fingersAt(kBase, 0.05, 0.65);  // 0.15 along y, 0.05 along x
  auto pinch = fingersAt(kBase);
  // The mean travel is (0.20 + 0.20 + 0) / 3, about 0.133, which alone would pass the 0.12
  // threshold. The third finger did not move with the others, so no swipe begins, but the touch is
  // not refused either.
  pinch[0].x += 0.20;
  pinch[1].x += 0.20;  // p ≈ 0.133, one finger 0.133 away from it
  // The first three fingers stay where the engaging frame left them (kBase + 0.13), so the extra
  // contact is the only change and the cause of the cancel.
  auto fourth = fingersAt({0.53, 0.63, 0.73, 0.9});
  // The blocked column separates touches that go on from those that ended: with fingers still down
  // after a Finish or Cancel the recognizer waits in Blocked, while a frame with no fingers leaves
  // nothing to wait for. In the last row y moves by 0.20 against 0.13 along x, so the motion has
  // left the axis.
  const std::vector<Row> rows = {
      {"primed, a finger lifts", false, fingersAt({0.40, 0.50}), {}, true},
      {"primed, motion across the axis", false, across, {}, true},
      {"primed, fingers disagree", false, pinch, {}, false},
      {"engaged, a finger lifts", true, fingersAt({0.53, 0.63}), {Finish{}}, true},
      {"engaged, all lift", true, {}, {Finish{}}, false},
      {"engaged, a fourth finger lands", true, fourth, {Cancel{}}, true},
      {"engaged, the motion leaves the axis", true, fingersAt(kBase, 0.13, 0.70), {Cancel{}}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TrackpadSwipe swipe;
    swipe.update(fingersAt(kBase), 0);
    if (row.engage) {
      ASSERT_EQ(swipe.update(fingersAt(kBase, 0.13), 0.01), Events{Begin{1}});
    }
    EXPECT_EQ(swipe.update(row.frame, 0.02), row.events);
    EXPECT_EQ(in<TrackpadSwipe::Blocked>(swipe), row.blocked);
  }
}

TEST(TrackpadSwipeTest, InvalidFramesRefuseTheTouch) {
  struct Row {
    const char* name;
    std::vector<TrackpadContact> frame;
    double time;
  };
  // These frames carry the 0.13 shift that would otherwise begin a swipe, so the empty result for
  // the primed recognizer shows that the frame was refused before its motion counted.
  auto outside = fingersAt(kBase, 0.13);
  outside.push_back({9, 1.5, 0.5, true});  // resting, yet still checked
  // Three fingers plus 18 resting contacts make 21. Resting contacts count towards the limit even
  // though they take no part in the swipe.
  auto many = fingersAt(kBase, 0.13);
  for (int i = 0; i < 18; ++i) many.push_back({100 + i, 0.1, 0.1, true});
  auto repeated = fingersAt(kBase, 0.13);
  // The ids become 1, 2, 1.
  repeated[2].id = 1;
  const std::vector<Row> rows = {
      {"time goes back", fingersAt(kBase, 0.13), 0.005},
      {"not a finite time", fingersAt(kBase, 0.13), std::nan("")},
      {"a resting contact outside the pad", outside, 0.02},
      {"21 contacts", many, 0.02},
      {"a repeated id", repeated, 0.02},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TrackpadSwipe primed;
    // Both recognizers have 0.01 as their last time when the bad frame arrives, which is what
    // makes 0.005 a step back.
    primed.update(fingersAt(kBase), 0.01);
    EXPECT_TRUE(primed.update(row.frame, row.time).empty());
    EXPECT_TRUE(in<TrackpadSwipe::Blocked>(primed));
    EXPECT_FALSE(primed.lastTime.has_value());

    TrackpadSwipe engaged;
    engaged.update(fingersAt(kBase), 0);
    ASSERT_EQ(engaged.update(fingersAt(kBase, 0.13), 0.01), Events{Begin{1}});
    EXPECT_EQ(engaged.update(row.frame, row.time), Events{Cancel{}});
    EXPECT_TRUE(in<TrackpadSwipe::Blocked>(engaged));
    // With the last time cleared, any time stamp is accepted again.
    EXPECT_TRUE(engaged.update({}, 0.0).empty());
    EXPECT_TRUE(in<TrackpadSwipe::Idle>(engaged));
  }
}

TEST(TrackpadSwipeTest, RestingContactsAreIgnoredAndVerticalUsesY) {
  TrackpadSwipe swipe;
  auto withPalm = fingersAt(kBase);
  // Four contacts on the pad, one of them resting, still count as the three fingers a swipe needs.
  withPalm.push_back({7, 0.9, 0.9, true});
  swipe.update(withPalm, 0);
  EXPECT_TRUE(in<TrackpadSwipe::Primed>(swipe));

  TrackpadSwipe vertical;
  vertical.fingers = 4;
  vertical.axis = TrackpadSwipe::Axis::vertical;
  const std::vector<double> four = {0.2, 0.3, 0.4, 0.5};
  vertical.update(fingersAt(four, 0, 0.5), 0);
  EXPECT_TRUE(vertical.update(fingersAt(four, 0.11, 0.5), 0.01).empty());  // along x: not this axis
  EXPECT_TRUE(in<TrackpadSwipe::Primed>(vertical));
  // The y coordinate goes from 0.5 to 0.37, a travel of -0.13, so the swipe begins backwards.
  EXPECT_EQ(vertical.update(fingersAt(four, 0, 0.37), 0.02), Events{Begin{-1}});
  TrackpadSwipe across = vertical;
  // Puts the copy back to Primed on the baseline the engaged swipe had stored, so the next frame
  // is measured from the original finger positions. A shift of 0.13 along x then blocks it, where
  // 0.11 above left it primed.
  across.state = TrackpadSwipe::Primed{std::get<TrackpadSwipe::Engaged>(vertical.state).baseline};
  EXPECT_TRUE(across.update(fingersAt(four, 0.13, 0.5), 0.03).empty());
  EXPECT_TRUE(in<TrackpadSwipe::Blocked>(across));
}

}  // namespace
}  // namespace velkor
