// The verification loop on a hand-driven scheduler: each scheduled step waits
// in a list until the test runs it, so every interleaving is explicit.
#include <gtest/gtest.h>

#include <deque>

#include "activation/EarlyWindowSelection.h"
#include "activation/WindowActivationCoordinator.h"

namespace velkor {
namespace {

using O = WindowActivationOutcome;
using Phase = WindowActivationRequest::Phase;
// Stands for an attribute that could not be read. The loop keeps it apart from false: in the
// decision table an unknown minimized prevents confirmation, while an unknown desktop does not.
constexpr std::optional<bool> U = std::nullopt;

// The five arguments share one type and go in by position, so a swapped pair still compiles.
// Whatever else the observation holds, such as takesNoInput, keeps its default.
ActivationObservation obs(std::optional<bool> frontmost, std::optional<bool> minimized, std::optional<bool> focused,
                          std::optional<bool> modal, std::optional<bool> desktop) {
  return {frontmost, minimized, focused, modal, desktop};
}

// Holds every callback the coordinator hands out until the test calls it. The lambdas passed in
// start() capture this, so a Loop must stay where it is and outlive its request.
struct Loop {
  std::deque<std::pair<double, std::function<void()>>> scheduled;
  // One entry per attempt that ran, in order, kept after use so that a test can deliver an old one
  // again: deliveries[1] belongs to attempt 1.
  std::vector<std::function<void(ActivationObservation)>> deliveries;
  // The completion of each repeated window pass. The request stays in the retrying phase until the
  // test calls it.
  std::vector<std::function<void()>> retries;
  // A list and not just the last value, so that a second report would show up in the comparison.
  std::vector<O> outcomes;
  std::function<void()> beginContinuation;
  WindowActivationRequestRef request;

  void start(int maxAttempts) {
    // The coordinator is gone when start() returns, so the later steps run on the request and the
    // stored callbacks alone.
    WindowActivationCoordinator c;
    c.schedule = [this](double delay, std::function<void()> work) { scheduled.emplace_back(delay, std::move(work)); };
    request = c.start(
        maxAttempts, [this](std::function<void()> k) { beginContinuation = std::move(k); },
        [this](std::function<void(ActivationObservation)> d) { deliveries.push_back(std::move(d)); },
        [this](std::function<void()> done) { retries.push_back(std::move(done)); },
        [this](O o) { outcomes.push_back(o); });
  }
  // Runs the next scheduled step, which must be 0.2 s out.
  void step() {
    // A failed ASSERT leaves only this helper, not its caller. That is why observeNext() checks
    // deliveries again before it calls back().
    ASSERT_FALSE(scheduled.empty());
    // Taken off the list before it runs, so that a step scheduled by work() is what the next
    // step() finds.
    auto [delay, work] = std::move(scheduled.front());
    scheduled.pop_front();
    EXPECT_DOUBLE_EQ(delay, 0.2);
    work();
  }
  // Begin ends, the attempt runs and takes this observation.
  void observeNext(const ActivationObservation& o) {
    step();
    ASSERT_FALSE(deliveries.empty());
    deliveries.back()(o);
  }
};

// A window that takes no input: its application is not made frontmost and
// the window not focused (the window manager keeps the focus where it was).
ActivationObservation noInput(std::optional<bool> inFront, std::optional<bool> minimized, std::optional<bool> desktop) {
  // Frontmost and focused are both false, which would rule out an ordinary window. With
  // takesNoInput set, inFront decides instead.
  ActivationObservation o = obs(false, minimized, false, false, desktop);
  o.takesNoInput = true;
  o.inFront = inFront;
  return o;
}

const ActivationObservation good = obs(true, false, true, false, true);

// Covers each attempt that can confirm out of three. With confirmAt 2, two minimized observations
// each cause a retry and the third observation, on the last attempt, confirms.
TEST(WindowActivationCoordinator, ConfirmsOnTheObservationThatFirstShowsTheWindowInFront) {
  for (int confirmAt = 0; confirmAt < 3; ++confirmAt) {
    SCOPED_TRACE(confirmAt);
    Loop loop;
    loop.start(3);
    loop.beginContinuation();
    for (int a = 0; a < confirmAt; ++a) {
      // Frontmost, window still minimized: the window work is repeated.
      loop.observeNext(obs(true, true, true, false, true));
      ASSERT_EQ(loop.retries.size(), static_cast<size_t>(a + 1));
      // Ends the repeated window work. Without this call no next attempt would be waiting for
      // observeNext().
      loop.retries.back()();
    }
    loop.observeNext(good);
    EXPECT_EQ(loop.outcomes, std::vector<O>{O::confirmed});
    EXPECT_EQ(loop.request->phase(), Phase::finished());
  }
}

TEST(WindowActivationCoordinator, DecisionTable) {
  struct Case {
    const char* name;
    int maxAttempts;
    std::vector<ActivationObservation> observations;
    // Empty means the request is still waiting. The check below then expects scheduled(1), so such
    // a case must give exactly one observation.
    std::optional<O> outcome;
    // Counts repeated window passes, not attempts: three unknown observations use up three
    // attempts with 0 retries.
    size_t retries;
  };
  const std::vector<Case> cases = {
      {"not frontmost on the last attempt", 1, {obs(false, false, true, false, true)}, O::notFrontmost, 0},
      {"not frontmost waits while attempts remain", 3, {obs(false, U, U, U, U)}, std::nullopt, 0},
      {"modal on attempt 0 even with frontmost unknown", 3, {obs(U, false, false, true, true)}, O::blockedByModal, 0},
      {"focused unknown with a modal window is not blocked", 1, {obs(true, false, U, true, true)}, O::unverified, 0},
      {"all unknown waits and ends unverified",
       3,
       {obs(U, U, U, U, U), obs(U, U, U, U, U), obs(U, U, U, U, U)},
       O::unverified,
       0},
      {"minimized unknown is not confirmed and retries",
       2,
       {obs(true, U, true, U, U), obs(true, U, true, U, U)},
       O::unverified,
       1},
      {"desktop unknown counts as shown", 1, {obs(true, false, true, U, U)}, O::confirmed, 0},
      {"desktop not shown never confirms nor retries",
       3,
       {obs(true, false, true, U, false), obs(true, false, true, U, false), obs(true, false, true, U, false)},
       O::unverified,
       0},
      {"single attempt never retries", 1, {obs(true, true, true, false, true)}, O::unverified, 0},
      {"no input, in front and shown", 3, {noInput(true, false, true)}, O::confirmed, 0},
      {"no input, in front, desktop unknown", 3, {noInput(true, false, U)}, O::confirmed, 0},
      {"no input, in front but minimized waits", 3, {noInput(true, true, true)}, std::nullopt, 0},
      {"no input, in front of a desktop not shown waits", 3, {noInput(true, false, false)}, std::nullopt, 0},
      {"no input, another window above, on the last attempt", 1, {noInput(false, false, true)}, O::notFrontmost, 0},
      {"no input, in front unknown", 1, {noInput(U, false, true)}, O::notFrontmost, 0},
      {"no input comes in front on the second attempt",
       3,
       {noInput(false, false, true), noInput(true, false, true)},
       O::confirmed,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loop loop;
    loop.start(c.maxAttempts);
    loop.beginContinuation();
    for (const auto& o : c.observations) {
      // Once an outcome is reported no further step is expected, and step() would fail on the
      // empty list.
      if (!loop.outcomes.empty()) break;
      loop.observeNext(o);
      // An observation that only waits goes straight to the next scheduled attempt. Only the
      // retrying phase has a completion to call, and back() on an empty list would be undefined.
      if (loop.request->phase().kind == Phase::Kind::retrying) loop.retries.back()();
    }
    if (c.outcome) {
      EXPECT_EQ(loop.outcomes, std::vector<O>{*c.outcome});
    } else {
      EXPECT_TRUE(loop.outcomes.empty());
      EXPECT_EQ(loop.request->phase(), Phase::scheduled(1));
    }
    EXPECT_EQ(loop.retries.size(), c.retries);
  }
}

TEST(WindowActivationCoordinator, StaleAndRepeatedCallbacksChangeNothing) {
  Loop loop;
  loop.start(3);
  loop.beginContinuation();
  loop.beginContinuation();  // twice: one attempt scheduled
  EXPECT_EQ(loop.scheduled.size(), 1u);
  loop.observeNext(obs(U, U, U, U, U));  // waits: scheduled(1)
  loop.observeNext(obs(U, U, U, U, U));  // scheduled(2)
  EXPECT_EQ(loop.request->phase(), Phase::scheduled(2));
  // This callback was already used once by observeNext(), so it is both late and repeated. Its
  // observation would confirm if it were accepted, which makes a wrongly accepted delivery
  // visible.
  loop.deliveries[1](good);  // late delivery of attempt 1
  EXPECT_TRUE(loop.outcomes.empty());
  EXPECT_EQ(loop.request->phase(), Phase::scheduled(2));
}

TEST(WindowActivationCoordinator, CancelledRequestReportsOnceAndNeverSchedules) {
  Loop loop;
  loop.start(3);
  // The begin continuation is still held by the loop here, so calling it afterwards must find the
  // request finished and schedule nothing.
  loop.request->finish(O::cancelled);  // while begin still runs
  loop.beginContinuation();
  EXPECT_TRUE(loop.scheduled.empty());
  // A different outcome from the first, so the comparison below also shows that the first one
  // stands.
  loop.request->finish(O::confirmed);
  EXPECT_EQ(loop.outcomes, std::vector<O>{O::cancelled});
}

TEST(WindowActivationCoordinator, FinishingFromInsideTheCompletionHasNoFurtherEffect) {
  WindowActivationRequestRef request;
  int calls = 0;
  // Captured by reference because request is assigned only after the lambda is built. A copy would
  // still be null, and a shared pointer held by its own completion would never be released.
  request = std::make_shared<WindowActivationRequest>([&](O) {
    ++calls;
    // The request has to count as finished before it calls its completion. Otherwise this call
    // would enter the completion again without end.
    request->finish(O::unverified);
  });
  request->finish(O::confirmed);
  EXPECT_EQ(calls, 1);
}

TEST(EarlyWindowSelection, ChoosesFirstWindowOnlyForAReadListOfTheSameProcess) {
  using Choice = EarlyWindowChoice<int>;
  EXPECT_TRUE(
      std::holds_alternative<Choice::Unavailable>(EarlyWindowSelection::choose<int>(std::vector<int>{}, false).value));
  // An empty list that was read is a real answer, no windows. A list that is missing, or read from
  // another process, says nothing and gives Unavailable.
  EXPECT_TRUE(
      std::holds_alternative<Choice::NoWindows>(EarlyWindowSelection::choose<int>(std::vector<int>{}, true).value));
  EXPECT_TRUE(std::holds_alternative<Choice::Unavailable>(EarlyWindowSelection::choose<int>(std::nullopt, true).value));
  EXPECT_TRUE(
      std::holds_alternative<Choice::Unavailable>(EarlyWindowSelection::choose<int>(std::vector<int>{4}, false).value));
  auto chosen = EarlyWindowSelection::choose<int>(std::vector<int>{7, 8}, true);
  // Must be an ASSERT, since std::get throws when another alternative is held.
  ASSERT_TRUE(std::holds_alternative<Choice::Window>(chosen.value));
  EXPECT_EQ(std::get<Choice::Window>(chosen.value).element, 7);
}

}  // namespace
}  // namespace velkor
