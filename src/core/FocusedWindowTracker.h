#pragma once
// The focused-window observer on the frontmost application and the recent-window
// history it feeds (newest first, at most 128). Installing the observer and
// reading the focused window run as utility-queue jobs, each kind with at most
// one job running and one request waiting; generations decide on the main
// thread whether a result still counts. Main thread only, except the jobs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/SwitcherTrackingHost.h"
#include "foundation/Uuid.h"
#include "model/ProcessIdentity.h"
#include "model/RecentWindowEntry.h"
#include "platform/Accessibility.h"
#include "platform/RunningApplication.h"

namespace velkor {

class FocusedWindowTracker : public std::enable_shared_from_this<FocusedWindowTracker> {
 public:
  static constexpr size_t maxRecentWindows = 128;
  static constexpr float focusTimeout = 0.3f;

  static std::shared_ptr<FocusedWindowTracker> create(SwitcherTrackingServices services, SwitcherTrackingHost& host);
  // Unschedules an installed observer.
  ~FocusedWindowTracker();
  FocusedWindowTracker(const FocusedWindowTracker&) = delete;
  FocusedWindowTracker& operator=(const FocusedWindowTracker&) = delete;

  // Makes sure the observer watches this application when it is the frontmost
  // one. Called on every tracked activation, by the start sequence and by the
  // 10 s timer.
  void observeFocusedWindows(const RunningApplicationRef& app);
  // Ends the observation and voids every job under way. Also called on a
  // termination of the observed process and by the quit command.
  void stopObservingFocusedWindows();
  // Reads the observed application's focused window in the background and
  // records it.
  void captureFocusedWindow();
  // Puts one window at the front of `recentWindows` (also window activation's
  // entry point). Nothing for id 0 or a process that is no longer current.
  void rememberRecentWindow(const ProcessIdentity& process, uint32_t id, const AXElementRef& window);
  // Drops the entries of a terminated process number whose identity is no
  // longer current; the rest keep their order.
  void pruneTerminatedRecentWindows(int32_t pid);

  // Controller fields owned here; main thread only. The session opener copies
  // `recentWindows` into `sessionWindowHistory`; the session teardown empties it.
  std::vector<RecentWindowEntry> recentWindows;
  std::vector<RecentWindowEntry> sessionWindowHistory;
  AXObserverRef focusObserver;  // scheduled on the main loop while set
  std::optional<int32_t> focusObserverPID;
  std::optional<ProcessIdentity> focusObserverIdentity;
  Uuid focusObserverGeneration = Uuid::random();
  Uuid focusObservationGeneration = Uuid::random();
  bool focusObserverPending = false;
  std::optional<Uuid> focusCaptureToken;
  bool focusCapturePending = false;

 private:
  struct Passkey {};

 public:
  FocusedWindowTracker(Passkey, SwitcherTrackingServices services, SwitcherTrackingHost& host);

 private:
  struct Installation {
    Uuid generation;
    int32_t pid = 0;
    RunningApplicationRef app;
  };
  struct InstallResult;
  struct CaptureResult;

  bool passesApplicationFilter(const RunningApplication& app) const;
  bool frontmostIs(int32_t pid) const;
  void startInstallation(Installation installation);
  void finishInstallation(InstallResult result);
  void finishCapture(const Uuid& token, std::optional<CaptureResult> result);
  void observerFired(AXObserver& observer);

  SwitcherTrackingServices services_;
  SwitcherTrackingHost& host_;
  // Jobs that are still running, voided or not: a new job of the same kind waits
  // for the running one to hand back.
  bool installJobRunning_ = false;
  std::optional<Installation> installWaiting_;
  bool captureJobRunning_ = false;
};

}  // namespace velkor
