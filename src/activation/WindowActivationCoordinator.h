#pragma once
// The bounded loop that decides whether one activation worked. It knows
// nothing of windows: the caller hands it four functions (begin the work, take
// one observation, repeat the work, report the outcome) and a scheduler, and
// the loop turns the observations into exactly one outcome. Every step checks
// under the request's lock that the phase is the one it expects, which is what
// makes late, repeated or stale callbacks harmless.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "model/WindowEnumerationGate.h"

namespace velkor {

// One reading of the target; every flag may be unknown.
struct ActivationObservation {
  std::optional<bool> frontmost;
  std::optional<bool> minimized;
  std::optional<bool> focused;
  std::optional<bool> otherWindowIsModal;
  std::optional<bool> desktopActive;
  // A window that takes no input never becomes focused nor brings its
  // application to the front; standing in front is how it shows it came.
  std::optional<bool> takesNoInput;
  std::optional<bool> inFront;

  friend bool operator==(const ActivationObservation&, const ActivationObservation&) = default;
};

enum class WindowActivationOutcome { confirmed, notFrontmost, blockedByModal, unverified, cancelled };

class WindowActivationRequest {
 public:
  struct Phase {
    enum class Kind { scheduled, observing, deciding, retrying, beginning, finished };
    Kind kind = Kind::beginning;
    int attempt = 0;  // meaningful for the first four kinds only

    static Phase scheduled(int a) { return {Kind::scheduled, a}; }
    static Phase observing(int a) { return {Kind::observing, a}; }
    static Phase deciding(int a) { return {Kind::deciding, a}; }
    static Phase retrying(int a) { return {Kind::retrying, a}; }
    static Phase beginning() { return {Kind::beginning, 0}; }
    static Phase finished() { return {Kind::finished, 0}; }
    friend bool operator==(const Phase&, const Phase&) = default;
  };
  using Completion = std::function<void(WindowActivationOutcome)>;

  explicit WindowActivationRequest(Completion completion) : completion_(std::move(completion)) {}

  // One-shot: the first call finishes the request and calls the completion
  // (outside the lock); later calls do nothing.
  void finish(WindowActivationOutcome outcome);
  Phase phase() const;
  // Moves `expected` to `next` under the lock; false (no change) when the
  // phase is anything else.
  bool advance(const Phase& expected, const Phase& next);

 private:
  mutable std::mutex lock_;
  Phase phase_ = Phase::beginning();
  Completion completion_;
};

using WindowActivationRequestRef = std::shared_ptr<WindowActivationRequest>;

struct WindowActivationCoordinator {
  static constexpr double stepDelay = 0.2;

  using Work = std::function<void()>;
  // Runs the work once after the delay in seconds.
  std::function<void(double, Work)> schedule;

  using Begin = std::function<void(std::function<void()> continuation)>;
  using Observe = std::function<void(std::function<void(ActivationObservation)> deliver)>;
  using Retry = std::function<void(std::function<void()> done)>;

  WindowActivationRequestRef start(int maxAttempts, Begin begin, Observe observe, Retry retry,
                                   WindowActivationRequest::Completion completion) const;
};

}  // namespace velkor
