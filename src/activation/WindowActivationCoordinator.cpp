/*
 * Drives one activation through timed attempts until an observation settles it or the attempts run
 * out. A shared Run holds the caller's functions and moves from scheduled to observing to
 * deciding, and from there to a finish, a plain wait or a retry of the work. The request's phase
 * is the only state that changes along the way, and each step must win its phase change before it
 * acts. Finishing the request from outside therefore stops the loop at its next step.
 */
#include "activation/WindowActivationCoordinator.h"

namespace velkor {

// The completion is moved out under the lock and called after its release, so it may query the
// request without deadlocking on the mutex.
void WindowActivationRequest::finish(WindowActivationOutcome outcome) {
  Completion completion;
  {
    std::lock_guard guard(lock_);
    if (phase_ == Phase::finished()) return;
    phase_ = Phase::finished();
    completion = std::move(completion_);
    completion_ = nullptr;
  }
  if (completion) completion(outcome);
}

WindowActivationRequest::Phase WindowActivationRequest::phase() const {
  std::lock_guard guard(lock_);
  return phase_;
}

bool WindowActivationRequest::advance(const Phase& expected, const Phase& next) {
  std::lock_guard guard(lock_);
  // The attempt number is compared too, so a late answer for attempt 1 can't move a loop that is
  // already at attempt 2.
  if (!(phase_ == expected)) return false;
  phase_ = next;
  return true;
}

namespace {

using Phase = WindowActivationRequest::Phase;

// The state of one run, shared by its captured steps.
struct Run : std::enable_shared_from_this<Run> {
  WindowActivationCoordinator coordinator;
  int maxAttempts = 0;
  WindowActivationCoordinator::Observe observe;
  WindowActivationCoordinator::Retry retry;
  std::shared_ptr<WindowActivationRequest> request;

  void scheduleAttempt(int attempt) {
    auto self = shared_from_this();
    coordinator.schedule(WindowActivationCoordinator::stepDelay, [self, attempt] { self->runAttempt(attempt); });
  }

  void runAttempt(int a) {
    auto& req = request;
    if (!req->advance(Phase::scheduled(a), Phase::observing(a))) return;
    auto self = shared_from_this();
    observe([self, a](ActivationObservation o) { self->deliver(a, o); });
  }

  void deliver(int a, const ActivationObservation& o) {
    auto& req = request;
    // Only the first answer for an attempt gets past this line; a repeated one finds the phase
    // already changed.
    if (!req->advance(Phase::observing(a), Phase::deciding(a))) return;
    const int next = a + 1;
    // With maxAttempts 3 the attempts are 0, 1 and 2, and attempt 2 is the last.
    const bool last = next >= maxAttempts;
    auto waitFor = [&](int attempt) {
      if (req->advance(Phase::deciding(a), Phase::scheduled(attempt))) scheduleAttempt(attempt);
    };
    // The manager leaves the focus where it was (that is its rule, not a
    // failure): raised, restored and shown in front is all the user asked for.
    if (o.takesNoInput == true && o.inFront == true && o.minimized == false && o.desktopActive != false) {
      return req->finish(WindowActivationOutcome::confirmed);
    }
    // Only a known false counts here. The loop waits without repeating the work, as the
    // application may still be coming forward.
    if (o.frontmost == false) {
      if (last) return req->finish(WindowActivationOutcome::notFrontmost);
      return waitFor(next);
    }
    // Ends at once, even with attempts left.
    if (o.focused == false && o.otherWindowIsModal == true) return req->finish(WindowActivationOutcome::blockedByModal);
    // Frontmost, focus and minimized must be known, while an unknown desktopActive is accepted.
    if (o.frontmost == true && o.minimized == false && o.focused == true && o.desktopActive != false) {
      return req->finish(WindowActivationOutcome::confirmed);
    }
    if (last) return req->finish(WindowActivationOutcome::unverified);
    // The application is in front but the window isn't confirmed, so the work itself is repeated
    // before the next look.
    if (o.frontmost == true && o.desktopActive != false) {
      if (!req->advance(Phase::deciding(a), Phase::retrying(a))) return;
      auto self = shared_from_this();
      retry([self, a] { self->retryDone(a); });
      return;
    }
    waitFor(next);
  }

  void retryDone(int a) {
    auto& req = request;
    if (!req->advance(Phase::retrying(a), Phase::scheduled(a + 1))) return;
    // The next observation comes a full stepDelay after the retry reports done, which gives its
    // effect time to show.
    scheduleAttempt(a + 1);
  }
};

}  // namespace

WindowActivationRequestRef WindowActivationCoordinator::start(int maxAttempts, Begin begin, Observe observe,
                                                              Retry retry,
                                                              WindowActivationRequest::Completion completion) const {
  auto request = std::make_shared<WindowActivationRequest>(std::move(completion));
  auto run = std::make_shared<Run>();
  run->coordinator = *this;
  run->maxAttempts = maxAttempts;
  run->observe = std::move(observe);
  run->retry = std::move(retry);
  run->request = request;
  // The scheduled steps keep the run and its request alive; the request holds
  // nothing of the run, so a finished request frees everything.
  begin([run, request] {
    // A second call of the continuation, or one after the request has finished, fails this change
    // and starts no second loop.
    if (request->advance(Phase::beginning(), Phase::scheduled(0))) run->scheduleAttempt(0);
  });
  return request;
}

}  // namespace velkor
