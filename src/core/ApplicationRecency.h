#pragma once
// Follows which application the user works in between sessions: the
// application-recency list `recent` (newest first), the sidebar's front
// application, and on each activation the focused-window observer and a warm-up
// of the window cache; cleans up after applications that quit. Driven by
// workspace notifications on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/FocusedWindowTracker.h"
#include "core/SwitcherTrackingHost.h"
#include "core/WindowCache.h"
#include "model/ProcessIdentity.h"
#include "model/RecentApplicationKey.h"
#include "platform/RunningApplication.h"
#include "platform/Workspace.h"

namespace velkor {

class ApplicationRecency : public std::enable_shared_from_this<ApplicationRecency> {
 public:
  static constexpr double activationRecheckSeconds = 0.1;
  static constexpr double terminationRemovalSeconds = 0.1;

  static std::shared_ptr<ApplicationRecency> create(SwitcherTrackingServices services, SwitcherTrackingHost& host,
                                                    std::shared_ptr<FocusedWindowTracker> focus,
                                                    std::shared_ptr<WindowCache> cache);
  // Removes every workspace registration it made.
  ~ApplicationRecency();
  ApplicationRecency(const ApplicationRecency&) = delete;
  ApplicationRecency& operator=(const ApplicationRecency&) = delete;

  // Start-sequence seeding with the frontmost application, when there is one:
  // rememberSidebarFrontApp, recordRecentActivation, scheduleWindowCacheWarm,
  // observeFocusedWindows (no policy or own-process test).
  void recordFrontmostApplication();

  // Registers the activation handler once (a second call does nothing).
  void observeWorkspaceActivations();
  // Registers `handler` for active-Space changes once (the session refresh).
  void observeWorkspaceSpaceChanges(std::function<void()> handler);
  // Adds one more termination registration per call.
  void observeApplicationTerminations();

  // What follows an activation of an application that is frontmost.
  void trackWorkspaceActivation(const RunningApplicationRef& app);
  // Moves a key to the front of `recent`.
  void recordRecentActivation(const RecentApplicationKey& key);
  void rememberSidebarFrontApp(const RunningApplicationRef& app);
  // Removes a key from `recent`.
  void forgetRecentApplication(const RecentApplicationKey& key);
  // The process the place of a process key was recorded for; none if none.
  const ProcessIdentity* recordedProcess(int32_t pid) const;

  // Controller fields owned here; main thread only.
  std::vector<RecentApplicationKey> recent;
  std::optional<WorkspaceSubscription> workspaceActivationObserver;
  std::optional<WorkspaceSubscription> workspaceSpaceObserver;
  // Written here, read by the sidebar's current-application filter.
  RunningApplicationRef sidebarFrontApp;

 private:
  struct Passkey {};

 public:
  ApplicationRecency(Passkey, SwitcherTrackingServices services, SwitcherTrackingHost& host,
                     std::shared_ptr<FocusedWindowTracker> focus, std::shared_ptr<WindowCache> cache);

 private:
  void workspaceDidActivate(const RunningApplicationRef& app);
  void workspaceDidTerminate(const RunningApplicationRef& app);
  void removeAfterTermination(const RecentApplicationKey& key);
  bool frontmostIs(int32_t pid) const;

  SwitcherTrackingServices services_;
  SwitcherTrackingHost& host_;
  std::shared_ptr<FocusedWindowTracker> focus_;
  std::shared_ptr<WindowCache> cache_;
  // The process a process key of `recent` was recorded for: a later process with
  // the same number must not inherit the place.
  std::unordered_map<int32_t, ProcessIdentity> recentProcesses_;
  std::vector<WorkspaceSubscription> terminationObservers_;
};

}  // namespace velkor
