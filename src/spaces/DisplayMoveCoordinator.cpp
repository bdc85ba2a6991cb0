/*
 * Runs one window move as a chain of scheduled steps that share a request object. The start step
 * plans and sets the position once, then numbered checks compare the frame read back with the
 * target until one matches or the attempts run out. Each ending goes through the request's finish,
 * where the first outcome wins, so a cancel from another thread simply makes the later steps stop.
 */
#include "spaces/DisplayMoveCoordinator.h"

#include <cmath>

#include "spaces/RectValidity.h"

namespace velkor {

// The completion is moved out under the lock and called after it is released, so it may query this
// request without deadlocking on the non-recursive mutex.
void DisplayMoveRequest::finish(DisplayMoveOutcome outcome, std::optional<SpaceVisibility::Reason> reason) {
  Completion completion;
  {
    std::lock_guard guard(lock_);
    if (finished_) return;
    finished_ = true;
    reason_ = reason;
    completion = std::move(completion_);
    completion_ = nullptr;
  }
  if (completion) completion(outcome);
}

bool DisplayMoveRequest::finished() const {
  std::lock_guard guard(lock_);
  return finished_;
}

std::optional<SpaceVisibility::Reason> DisplayMoveRequest::unplannedReason() const {
  std::lock_guard guard(lock_);
  return reason_;
}

// `nextAttempt_` holds the last claimed number: from 0, check 1 is accepted, a second check 1 is
// refused because 1 is not 0, and check 2 is then accepted.
bool DisplayMoveRequest::claimCheck(int k) {
  std::lock_guard guard(lock_);
  if (finished_ || nextAttempt_ != k - 1) return false;
  nextAttempt_ = k;
  return true;
}

namespace {

constexpr double kTolerance = 2.0;

// Only the scheduled closures own a running move, so it is freed once no further step is queued.
struct Move : std::enable_shared_from_this<Move> {
  DisplayMoveCoordinator::Schedule schedule;
  Rect display;
  DisplayMovePolicy policy;
  DisplayMoveCoordinator::Operations ops;
  std::shared_ptr<DisplayMoveRequest> request;
  Point target;

  void start() {
    if (request->finished()) return;
    const auto frame = ops.frame ? ops.frame() : std::nullopt;
    if (policy.maxAttempts < 1 || policy.maxAttempts > 20 || !std::isfinite(policy.retryDelay) ||
        policy.retryDelay < 0) {
      return request->finish(DisplayMoveOutcome::invalidPolicy);
    }
    const auto plan = SpaceVisibility::planDisplayMove(frame, display);
    if (!plan.origin) return request->finish(DisplayMoveOutcome::unableToPlan, plan.unableToPlan);
    target = *plan.origin;
    if (!ops.destinationValid()) return request->finish(DisplayMoveOutcome::destinationChanged);
    const auto set = ops.setPosition(target);
    // No answer from the setter ends the move as unverified at once, without reading the frame
    // back.
    if (!set) return request->finish(DisplayMoveOutcome::unverified);
    if (!*set) return request->finish(DisplayMoveOutcome::rejected);
    scheduleCheck(1, 0.0);
  }

  void scheduleCheck(int k, double delay) {
    schedule(delay, [self = shared_from_this(), k] { self->check(k); });
  }

  void check(int k) {
    if (!request->claimCheck(k)) return;
    if (!ops.destinationValid()) return request->finish(DisplayMoveOutcome::destinationChanged);
    const auto frame = ops.readFrame();
    // Tested again because the destination may have changed during the read, which would make the
    // comparison with `target` meaningless.
    if (!ops.destinationValid()) return request->finish(DisplayMoveOutcome::destinationChanged);
    DisplayMoveOutcome pending;
    if (!std::isfinite(target.x) || !std::isfinite(target.y) || !frame || !isValidRect(*frame)) {
      // Each axis is judged alone and the limit is included: for a target x of 100, a frame at 102
      // passes and one at 102.5 does not.
      pending = DisplayMoveOutcome::unverified;
    } else if (std::fabs(frame->minX() - target.x) > kTolerance || std::fabs(frame->minY() - target.y) > kTolerance) {
      pending = DisplayMoveOutcome::notAtRequestedPosition;
    } else {
      return request->finish(DisplayMoveOutcome::confirmed);
    }
    if (request->finished()) return;
    // The last check's finding becomes the outcome. With the default policy, checks 1 and 2 each
    // schedule another after 0.15 seconds, and check 3 ends the move.
    if (k >= policy.maxAttempts) return request->finish(pending);
    scheduleCheck(k + 1, policy.retryDelay);
  }
};

}  // namespace

std::shared_ptr<DisplayMoveRequest> DisplayMoveCoordinator::startAsync(const Rect& display,
                                                                       const DisplayMovePolicy& policy,
                                                                       Operations operations,
                                                                       DisplayMoveRequest::Completion completion) {
  auto request = std::make_shared<DisplayMoveRequest>(std::move(completion));
  auto move = std::make_shared<Move>();
  move->schedule = schedule_;
  move->display = display;
  move->policy = policy;
  move->ops = std::move(operations);
  move->request = request;
  schedule_(0.0, [move] { move->start(); });
  return request;
}

}  // namespace velkor
