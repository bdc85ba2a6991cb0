/*
 * Keeps the applications in order of last use, newest first, and remembers which process stood
 * behind each key that carries a process number. An activation is confirmed against the
 * application in front, then recorded, and also drives the sidebar, the focused-window observer
 * and the window cache. A termination clears window data at once, but the place in the order goes
 * only after a delay and a second look at what is running. Subscriptions and delayed tasks hold
 * the object weakly.
 */
#include "core/ApplicationRecency.h"

#include <algorithm>
#include <utility>

#include "model/ProcessIdentityResolver.h"

namespace velkor {

std::shared_ptr<ApplicationRecency> ApplicationRecency::create(SwitcherTrackingServices services,
                                                               SwitcherTrackingHost& host,
                                                               std::shared_ptr<FocusedWindowTracker> focus,
                                                               std::shared_ptr<WindowCache> cache) {
  // The object must be owned by a shared_ptr: without one weak_from_this gives an empty pointer,
  // and the subscribed callbacks would do nothing.
  return std::make_shared<ApplicationRecency>(Passkey{}, std::move(services), host, std::move(focus), std::move(cache));
}

ApplicationRecency::ApplicationRecency(Passkey, SwitcherTrackingServices services, SwitcherTrackingHost& host,
                                       std::shared_ptr<FocusedWindowTracker> focus, std::shared_ptr<WindowCache> cache)
    : services_(std::move(services)), host_(host), focus_(std::move(focus)), cache_(std::move(cache)) {}

ApplicationRecency::~ApplicationRecency() {
  if (workspaceActivationObserver) services_.workspace.unsubscribe(*workspaceActivationObserver);
  if (workspaceSpaceObserver) services_.workspace.unsubscribe(*workspaceSpaceObserver);
  for (auto token : terminationObservers_) services_.workspace.unsubscribe(token);
}

bool ApplicationRecency::frontmostIs(int32_t pid) const {
  auto front = services_.workspace.frontmostApplication();
  // Compares the process number only; with no application in front the answer is false.
  return front && front->processIdentifier() == pid;
}

// Records whatever is in front at the moment of the call, without waiting for a notification. The
// policy filter and the test for the own process apply here only to the sidebar's part.
void ApplicationRecency::recordFrontmostApplication() {
  auto front = services_.workspace.frontmostApplication();
  if (!front) return;
  rememberSidebarFrontApp(front);
  if (auto key = RecentApplicationKey::make(*front)) recordRecentActivation(*key);
  cache_->scheduleWindowCacheWarm(front);
  focus_->observeFocusedWindows(front);
}

void ApplicationRecency::observeWorkspaceActivations() {
  // A second call keeps the first subscription, so one activation is not handled twice.
  if (workspaceActivationObserver) return;
  std::weak_ptr<ApplicationRecency> weak = weak_from_this();
  workspaceActivationObserver =
      services_.workspace.subscribe(WorkspaceNotification::didActivateApplication, [weak](const WorkspaceEvent& event) {
        if (auto self = weak.lock()) self->workspaceDidActivate(event.application);
      });
}

void ApplicationRecency::observeWorkspaceSpaceChanges(std::function<void()> handler) {
  // As above, the first handler stays; one passed later is ignored.
  if (workspaceSpaceObserver) return;
  std::weak_ptr<ApplicationRecency> weak = weak_from_this();
  workspaceSpaceObserver = services_.workspace.subscribe(WorkspaceNotification::activeSpaceDidChange,
                                                         [weak, handler = std::move(handler)](const WorkspaceEvent&) {
                                                           // The handler gets nothing from this object, but it
                                                           // is not run once the object is gone.
                                                           if (weak.expired() || !handler) return;
                                                           handler();
                                                         });
}

void ApplicationRecency::observeApplicationTerminations() {
  std::weak_ptr<ApplicationRecency> weak = weak_from_this();
  terminationObservers_.push_back(services_.workspace.subscribe(WorkspaceNotification::didTerminateApplication,
                                                                [weak](const WorkspaceEvent& event) {
                                                                  if (auto self = weak.lock())
                                                                    self->workspaceDidTerminate(event.application);
                                                                }));
}

void ApplicationRecency::workspaceDidActivate(const RunningApplicationRef& app) {
  if (!app) return;
  if (frontmostIs(app->processIdentifier())) {
    trackWorkspaceActivation(app);
    return;
  }
  // The workspace may report the activation before the application is in
  // front; one look 0.1 s later, then the activation is dropped.
  std::weak_ptr<ApplicationRecency> weak = weak_from_this();
  // The task holds the application strongly, so its process number can still be read when the
  // delay is over, but this object only weakly.
  services_.executors.main.postAfter(activationRecheckSeconds, [weak, app] {
    auto self = weak.lock();
    if (self && self->frontmostIs(app->processIdentifier())) self->trackWorkspaceActivation(app);
  });
}

void ApplicationRecency::trackWorkspaceActivation(const RunningApplicationRef& app) {
  // Asked again although workspaceDidActivate has just looked, since the application may have
  // ended or lost the front in between.
  if (!app || app->isTerminated() || !frontmostIs(app->processIdentifier())) return;
  // Comes before the filters, so focus is also observed in accessory applications and in this
  // process, which get no place in the order below.
  focus_->observeFocusedWindows(app);
  if (!TrackedApplication::passesPolicyFilter(*app, services_.settings.includeAccessoryApps())) return;
  if (app->processIdentifier() == services_.ownPID) return;
  rememberSidebarFrontApp(app);
  if (auto key = RecentApplicationKey::make(*app)) recordRecentActivation(*key);
  cache_->scheduleWindowCacheWarm(app);
}

void ApplicationRecency::recordRecentActivation(const RecentApplicationKey& key) {
  // Removing the key first keeps it unique: with A, B, C held, activating C gives C, A, B. The
  // argument must not refer to an element of this list, because the removal would disturb it
  // before the insertion reads it.
  std::erase(recent, key);
  recent.insert(recent.begin(), key);
  if (auto pid = key.pid()) {
    // The place belongs to the process that holds the number now.
    if (auto identity = ProcessIdentityResolver::identity(services_.kernel, *pid, std::nullopt)) {
      // An equal identity already held stays: the fresh one was made among a
      // session's passing data and would pin its pages for the process's life.
      auto [held, added] = recentProcesses_.try_emplace(*pid, *identity);
      // A different identity under the same number means the number was reused, so the newer
      // process takes over the entry.
      if (!added && !(held->second == *identity)) held->second = std::move(*identity);
    } else {
      // Without a readable identity an older entry could belong to an earlier process, so none is
      // kept.
      recentProcesses_.erase(*pid);
    }
  }
  if (host_.sidebarEnabled()) host_.reorderSidebarRows();
}

void ApplicationRecency::rememberSidebarFrontApp(const RunningApplicationRef& app) {
  if (!app || app->isTerminated() || app->processIdentifier() == services_.ownPID) return;
  if (!TrackedApplication::passesPolicyFilter(*app, services_.settings.includeAccessoryApps())) return;
  // The same application again causes no notice to the host.
  if (sidebarFrontApp == app) return;
  // Stored even while the sidebar is off, so the value is current when it is turned on.
  sidebarFrontApp = app;
  if (!host_.sidebarEnabled()) return;
  host_.sidebarFrontAppChanged();
}

// Gives null when no process is recorded. The pointer leads into the map, so use it at once and do
// not keep it past a later activation or removal, which may change or erase the entry.
const ProcessIdentity* ApplicationRecency::recordedProcess(int32_t pid) const {
  auto found = recentProcesses_.find(pid);
  return found == recentProcesses_.end() ? nullptr : &found->second;
}

void ApplicationRecency::forgetRecentApplication(const RecentApplicationKey& key) {
  std::erase(recent, key);
  if (auto pid = key.pid()) recentProcesses_.erase(*pid);
  if (host_.sidebarEnabled()) {
    host_.resetSidebarLastRefresh();
    host_.reorderSidebarRows();
  }
}

void ApplicationRecency::workspaceDidTerminate(const RunningApplicationRef& app) {
  if (!app) return;
  if (auto key = RecentApplicationKey::make(*app)) {
    std::weak_ptr<ApplicationRecency> weak = weak_from_this();
    // The key is copied into the task, because the local one is gone by the time the removal runs.
    services_.executors.main.postAfter(terminationRemovalSeconds, [weak, key = *key] {
      if (auto self = weak.lock()) self->removeAfterTermination(key);
    });
  }
  const int32_t pid = app->processIdentifier();
  // The number alone does not stop the observer: if the observed process is still the current
  // holder of it, observation goes on.
  if (focus_->focusObserverPID == pid && focus_->focusObserverIdentity &&
      !ProcessIdentityResolver::isCurrent(services_.kernel, *focus_->focusObserverIdentity)) {
    focus_->stopObservingFocusedWindows();
  }
  // Window data is tied to the process number, so it is dropped now and does not wait for the
  // delayed removal.
  cache_->forgetTerminatedWindowCache(pid);
  focus_->pruneTerminatedRecentWindows(pid);
}

void ApplicationRecency::removeAfterTermination(const RecentApplicationKey& key) {
  bool stillRunning = false;
  for (const auto& app : services_.workspace.runningApplications()) {
    // An ended application may still be listed; skipping it keeps it from counting as its own
    // running instance.
    if (!app || app->isTerminated()) continue;
    auto running = RecentApplicationKey::make(*app);
    if (running && *running == key) {
      stillRunning = true;
      break;
    }
  }
  // A matching key proves a running application, not the same process. If number 4200 was recorded
  // for one process and now belongs to another, the keys can match, yet the recorded identity is
  // no longer current and the entry is forgotten. The same happens when no identity was recorded.
  if (stillRunning) {
    auto pid = key.pid();
    if (!pid) return;  // another instance of the application still runs
    // A process key stays only while the number still belongs to the process it
    // was recorded for, never to a later process that reuses it.
    auto recorded = recentProcesses_.find(*pid);
    if (recorded != recentProcesses_.end() && ProcessIdentityResolver::isCurrent(services_.kernel, recorded->second)) {
      return;
    }
  }
  forgetRecentApplication(key);
}

}  // namespace velkor
