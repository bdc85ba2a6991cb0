/*
 * Keeps an accessibility observer on the frontmost application and turns its focus changes into a
 * newest-first window history. Installing and capturing each start on the main thread, do the
 * accessibility reads in a utility job and hand a result to a finish method, which tests it again
 * before using it. Jobs are not cancelled: a stop or a newer request changes a generation, and a
 * result carrying the old one is dropped. A finished installation triggers the first capture, and
 * later ones follow from the observer's callbacks.
 */
#include "core/FocusedWindowTracker.h"

#include <algorithm>
#include <utility>

#include "model/ProcessIdentityResolver.h"
#include "spaces/SpaceWindowIdentity.h"

namespace velkor {

// Carries the generation of its request so that a voided installation can be recognised.
// `identity` stays empty and `observer` null when the process could not be identified.
struct FocusedWindowTracker::InstallResult {
  Uuid generation;
  bool added = false;
  AXObserverRef observer;
  int32_t pid = 0;
  std::optional<ProcessIdentity> identity;
  RunningApplicationRef app;
};

// A stop changes both generations; a further capture request changes just the observation one. The
// result counts when both still match.
struct FocusedWindowTracker::CaptureResult {
  Uuid observerGeneration;
  Uuid observationGeneration;
  int32_t pid = 0;
  RunningApplicationRef app;
  ProcessIdentity identity;
  uint32_t id = 0;
  AXElementRef element;
};

namespace {

// The focused window of the process as one element, or null.
AXElementRef readFocusedWindow(const AXElementRef& application) {
  auto focused = application->copyAttribute(ax::focusedWindow);
  if (!focused.ok()) return nullptr;
  return focused->element();
}

bool attributeIs(const AXElement& element, const char* name, const char* expected) {
  auto value = element.copyAttribute(name);
  return value.ok() && value->string() && *value->string() == expected;
}

}  // namespace

std::shared_ptr<FocusedWindowTracker> FocusedWindowTracker::create(SwitcherTrackingServices services,
                                                                   SwitcherTrackingHost& host) {
  return std::make_shared<FocusedWindowTracker>(Passkey{}, std::move(services), host);
}

FocusedWindowTracker::FocusedWindowTracker(Passkey, SwitcherTrackingServices services, SwitcherTrackingHost& host)
    : services_(std::move(services)), host_(host) {}

FocusedWindowTracker::~FocusedWindowTracker() {
  // Jobs hold weak pointers, so one that outlives the tracker finds nothing to deliver to and its
  // result is dropped.
  if (focusObserver) focusObserver->unschedule();
}

bool FocusedWindowTracker::passesApplicationFilter(const RunningApplication& app) const {
  return TrackedApplication::passesPolicyFilter(app, services_.settings.includeAccessoryApps()) &&
         !TrackedApplication::isExcluded(app, services_.settings.appFilters().excluded);
}

bool FocusedWindowTracker::frontmostIs(int32_t pid) const {
  auto front = services_.workspace.frontmostApplication();
  return front && front->processIdentifier() == pid;
}

void FocusedWindowTracker::observeFocusedWindows(const RunningApplicationRef& app) {
  if (!app) return;
  const int32_t pid = app->processIdentifier();
  // A late request for an application that has already lost the front must not disturb the current
  // observer.
  if (!frontmostIs(pid)) return;

  // A frontmost application that may not be observed still ends the old observation, or the
  // observer would stay on the application the user left.
  if (!host_.accessibilityTrusted() || !passesApplicationFilter(*app) || pid < 1 || pid == services_.ownPID ||
      app->isTerminated()) {
    stopObservingFocusedWindows();
    return;
  }
  // The number alone is not enough, since a later process can reuse it; the identity must still be
  // current. After a failed installation `focusObserver` is empty, so the request goes on to
  // install again.
  if (focusObserverPID == pid) {
    if (focusObserverPending) return;
    if (focusObserver && focusObserverIdentity &&
        ProcessIdentityResolver::isCurrent(services_.kernel, *focusObserverIdentity)) {
      return;
    }
  }
  // The stop comes first because it renews the generation and clears the pid and the pending mark
  // set below.
  stopObservingFocusedWindows();
  focusObserverPID = pid;
  focusObserverPending = true;
  startInstallation(Installation{focusObserverGeneration, pid, app});
}

void FocusedWindowTracker::startInstallation(Installation installation) {
  if (installJobRunning_) {
    // A voided installation still runs; this one follows when it hands back.
    installWaiting_ = std::move(installation);
    return;
  }
  installJobRunning_ = true;
  std::weak_ptr<FocusedWindowTracker> weak = weak_from_this();
  // The job gets its own copy of the services because it may outlive the tracker.
  services_.executors.utility.post([weak, installation, services = services_] {
    InstallResult result{installation.generation, false, nullptr, installation.pid, std::nullopt, installation.app};
    auto identity = ProcessIdentityResolver::identity(services.kernel, installation.pid, std::nullopt);
    if (!weak.expired() && identity && identity->pid == installation.pid) {
      result.identity = identity;
      auto created = services.accessibility.createObserver(
          installation.pid, [weak](AXObserver& observer, const AXElementRef&, const std::string&) {
            if (auto self = weak.lock()) self->observerFired(observer);
          });
      AXElementRef application = services.accessibility.applicationElement(installation.pid);
      application->setMessagingTimeout(focusTimeout);
      if (created.ok() && *created) {
        result.observer = *created;
        result.added = result.observer->addNotification(application, ax::focusedWindowChanged) == AXError::success;
      }
    }
    // Posted on failure too: `finishInstallation` clears `installJobRunning_`, and without that
    // each later installation would wait forever.
    services.executors.main.post([weak, result = std::move(result)]() mutable {
      if (auto self = weak.lock()) self->finishInstallation(std::move(result));
    });
  });
}

void FocusedWindowTracker::finishInstallation(InstallResult result) {
  installJobRunning_ = false;
  // On a mismatch the pending mark is left alone, as it belongs to a newer request. Example: B is
  // requested while A installs; A's result is dropped, B stays pending and starts below.
  if (focusObserverGeneration == result.generation) {
    focusObserverPending = false;
    // The application may have quit or lost the front while the job ran, so both are tested again.
    if (result.added && result.observer && result.identity &&
        ProcessIdentityResolver::isCurrent(services_.kernel, *result.identity) && !result.app->isTerminated() &&
        frontmostIs(result.pid)) {
      focusObserver = result.observer;
      focusObserverIdentity = result.identity;
      focusObserver->schedule();
      // The observer reports changes only, so the window that already has focus is read here.
      captureFocusedWindow();
    }
    // Otherwise the new observer is dropped unscheduled; focusObserverPID stays,
    // so the next request for this application installs again.
  }
  if (auto waiting = std::exchange(installWaiting_, std::nullopt)) {
    if (waiting->generation == focusObserverGeneration) startInstallation(std::move(*waiting));
  }
}

// The two job-running flags are deliberately untouched: a voided job still runs, and new work
// waits until it hands back.
void FocusedWindowTracker::stopObservingFocusedWindows() {
  focusObserverGeneration = Uuid::random();
  focusObservationGeneration = Uuid::random();
  focusObserverPending = false;
  focusCaptureToken.reset();
  focusCapturePending = false;
  installWaiting_.reset();
  if (focusObserver) focusObserver->unschedule();
  focusObserver.reset();
  focusObserverPID.reset();
  focusObserverIdentity.reset();
}

void FocusedWindowTracker::observerFired(AXObserver& observer) {
  // Ignores a callback from an observer that has since been replaced or dropped.
  if (focusObserver && focusObserver.get() == &observer) captureFocusedWindow();
}

void FocusedWindowTracker::captureFocusedWindow() {
  if (host_.active() || !focusObserverPID || !focusObserver) return;
  const int32_t pid = *focusObserverPID;
  RunningApplicationRef app;
  for (const auto& running : services_.workspace.runningApplications()) {
    if (running && running->processIdentifier() == pid) {
      app = running;
      break;
    }
  }
  if (!app) return;
  if (!passesApplicationFilter(*app) || !frontmostIs(pid)) return;

  // Both are tested because a stop clears the token while its job may still be running. Three
  // requests during one run lead to a single further capture.
  if (focusCaptureToken || captureJobRunning_) {
    // The running capture's result no longer counts; one more follows it.
    focusObservationGeneration = Uuid::random();
    focusCapturePending = true;
    return;
  }
  const Uuid observerGeneration = focusObserverGeneration;
  focusObservationGeneration = Uuid::random();
  const Uuid observationGeneration = focusObservationGeneration;
  const Uuid token = Uuid::random();
  focusCaptureToken = token;
  captureJobRunning_ = true;

  std::weak_ptr<FocusedWindowTracker> weak = weak_from_this();
  services_.executors.utility.post(
      [weak, observerGeneration, observationGeneration, token, pid, app, services = services_] {
        // The checks sit in a lambda so that an early return still reaches the post below, which
        // frees the capture slot.
        auto read = [&]() -> std::optional<CaptureResult> {
          auto identity = ProcessIdentityResolver::identity(services.kernel, pid, std::nullopt);
          if (!identity || identity->pid != pid) return std::nullopt;
          AXElementRef application = services.accessibility.applicationElement(pid);
          application->setMessagingTimeout(focusTimeout);
          AXElementRef window = readFocusedWindow(application);
          if (!window) return std::nullopt;
          window->setMessagingTimeout(focusTimeout);
          auto owner = window->pid();
          if (!owner.ok() || *owner != pid) return std::nullopt;
          if (!attributeIs(*window, ax::role, ax::windowRole)) return std::nullopt;
          // Accessory applications must show a standard window; for others the window role is
          // enough.
          if (app->activationPolicy() == ActivationPolicy::accessory &&
              !attributeIs(*window, ax::subrole, ax::standardWindowSubrole)) {
            return std::nullopt;
          }
          auto number = SpaceWindowIdentity::resolve(services.accessibility, window);
          if (!number || *number == 0) return std::nullopt;
          // Focus may have moved while the number was resolved, so a second read must give the
          // same window.
          AXElementRef again = readFocusedWindow(application);
          if (!again || !axEqual(again, window)) return std::nullopt;
          // Guards against the pid passing to another process during the reads.
          if (!ProcessIdentityResolver::isCurrent(services.kernel, *identity)) return std::nullopt;
          return CaptureResult{observerGeneration, observationGeneration, pid, app, *identity, *number, window};
        };
        std::optional<CaptureResult> result = read();
        services.executors.main.post([weak, token, result = std::move(result)]() mutable {
          if (auto self = weak.lock()) self->finishCapture(token, std::move(result));
        });
      });
}

void FocusedWindowTracker::finishCapture(const Uuid& token, std::optional<CaptureResult> result) {
  // Cleared before the pending request is served, otherwise `captureFocusedWindow` would just
  // queue itself again.
  captureJobRunning_ = false;
  if (result && !host_.active() && focusObserverGeneration == result->observerGeneration &&
      focusObservationGeneration == result->observationGeneration && focusObserverPID == result->pid &&
      passesApplicationFilter(*result->app) && frontmostIs(result->pid)) {
    rememberRecentWindow(result->identity, result->id, result->element);
  }
  if (focusCaptureToken == token) focusCaptureToken.reset();
  // A stop cleared the pending mark; a request after the stop, made while this
  // voided job still ran, is served now.
  if (!focusCaptureToken && focusCapturePending) {
    focusCapturePending = false;
    captureFocusedWindow();
  }
}

void FocusedWindowTracker::rememberRecentWindow(const ProcessIdentity& process, uint32_t id,
                                                const AXElementRef& window) {
  if (id == 0 || !ProcessIdentityResolver::isCurrent(services_.kernel, process)) return;
  // The history keeps the identity and the element it already holds for the
  // process and window: the capture's copies were made among a session's
  // passing data, and keeping them would pin that data's pages for as long as
  // the entry lives.
  ProcessIdentity kept = process;
  AXElementRef element = window;
  bool heldProcess = false;
  // The identity comes from the first entry of this process, while the search goes on for the same
  // window. Both are copied before the erase below destroys the entries.
  for (const auto& entry : recentWindows) {
    if (!(entry.process == process)) continue;
    if (!heldProcess) kept = entry.process, heldProcess = true;
    if (entry.id == id && axEqual(entry.element, window)) {
      element = entry.element;
      break;
    }
  }
  // Either match removes an entry, so neither a window number nor an element appears twice for a
  // process. Recording A9 in A5, B7, A9 gives A9, A5, B7.
  std::erase_if(recentWindows, [&](const RecentWindowEntry& entry) {
    return entry.process == process && (entry.id == id || axEqual(entry.element, window));
  });
  recentWindows.insert(recentWindows.begin(), RecentWindowEntry{std::move(kept), id, std::move(element)});
  // With 128 entries held, a new window makes 129 and the oldest drops off the end.
  if (recentWindows.size() > maxRecentWindows) recentWindows.resize(maxRecentWindows);
}

void FocusedWindowTracker::pruneTerminatedRecentWindows(int32_t pid) {
  // Entries of a newer process that reuses the number are current and stay.
  std::erase_if(recentWindows, [&](const RecentWindowEntry& entry) {
    return entry.process.pid == pid && !ProcessIdentityResolver::isCurrent(services_.kernel, entry.process);
  });
}

}  // namespace velkor
