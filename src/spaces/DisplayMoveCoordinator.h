#pragma once
// One move of a window onto another display as a small state machine: plan
// the origin (the window centred on the display), set the position once, read
// the frame back a bounded number of times, and end with exactly one outcome.
// It knows nothing of windows: the caller hands in the operations and a
// scheduling function, which decides where the steps run.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "foundation/Geometry.h"
#include "spaces/SpaceVisibility.h"

namespace velkor {

struct DisplayMovePolicy {
  int maxAttempts = 3;       // frame checks, 1 to 20
  double retryDelay = 0.15;  // seconds between checks; finite, not negative
};

enum class DisplayMoveOutcome {
  unableToPlan,
  confirmed,
  rejected,
  notAtRequestedPosition,
  unverified,
  destinationChanged,
  cancelled,
  invalidPolicy
};

// One running move. Finishing is one-shot: the completion runs once, outside
// the lock, on the thread that finished the request.
class DisplayMoveRequest {
 public:
  using Completion = std::function<void(DisplayMoveOutcome)>;
  explicit DisplayMoveRequest(Completion completion) : completion_(std::move(completion)) {}

  // Any thread.
  void cancel() { finish(DisplayMoveOutcome::cancelled); }
  void finish(DisplayMoveOutcome outcome, std::optional<SpaceVisibility::Reason> reason = std::nullopt);
  bool finished() const;
  // Why no origin could be planned, once finished with unableToPlan.
  std::optional<SpaceVisibility::Reason> unplannedReason() const;
  // The coordinator's turn keeping: claims check number `k` (from 1); false
  // when finished or when `k` is not the next check (stale or duplicate).
  bool claimCheck(int k);

 private:
  mutable std::mutex lock_;
  bool finished_ = false;
  int nextAttempt_ = 0;
  std::optional<SpaceVisibility::Reason> reason_;
  Completion completion_;
};

class DisplayMoveCoordinator {
 public:
  using Schedule = std::function<void(double delay, std::function<void()> work)>;

  struct Operations {
    std::function<std::optional<Rect>()> frame;             // the window's frame now
    std::function<bool()> destinationValid;                 // window and display still the ones planned for
    std::function<std::optional<bool>(Point)> setPosition;  // none: unknown
    std::function<std::optional<Rect>()> readFrame;         // the frame after the move
  };

  explicit DisplayMoveCoordinator(Schedule schedule) : schedule_(std::move(schedule)) {}

  // Returns at once; every step runs through the schedule, the first without delay.
  std::shared_ptr<DisplayMoveRequest> startAsync(const Rect& display, const DisplayMovePolicy& policy,
                                                 Operations operations, DisplayMoveRequest::Completion completion);

 private:
  Schedule schedule_;
};

}  // namespace velkor
