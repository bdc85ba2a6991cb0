#pragma once
// What the between-session trackers (application recency, the focused-window
// observer with its recent windows, the window cache) need from the controller
// that owns them, and the services they talk to.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Executors.h"
#include "foundation/Uuid.h"
#include "platform/Accessibility.h"
#include "platform/KernelProcessInfo.h"
#include "platform/RunningApplication.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "settings/SwitcherSettings.h"

namespace velkor {

// Implemented by the controller; called on the main thread only. The host must
// outlive the trackers (it owns them).
class SwitcherTrackingHost {
 public:
  virtual ~SwitcherTrackingHost() = default;

  // `Switcher.active`: a switcher session is open.
  virtual bool active() const = 0;
  // `Switcher.sessionID`: changes when a session opens.
  virtual Uuid sessionID() const = 0;
  // `Switcher.accessibilityTrusted`, the replaceable trust test.
  virtual bool accessibilityTrusted() = 0;

  // Sidebar side (its own fields live with the sidebar):
  // the sidebar's mode is not disabled.
  virtual bool sidebarEnabled() const = 0;
  // `reorderSidebarRows()`.
  virtual void reorderSidebarRows() = 0;
  // Sets `sidebarLastRefresh` to 0 (before a reorder after an application quit).
  virtual void resetSidebarLastRefresh() = 0;
  // `sidebarFrontApp` took a new application (ApplicationRecency holds it):
  // when the sidebar is enabled and "sidebarWindowFilter" names the current
  // application filter, the sidebar resets its rows for the new application.
  virtual void sidebarFrontAppChanged() = 0;
};

// The platform and settings the trackers read. Every reference must outlive the
// trackers and every background job they started (in the application they live
// for the whole process). Accessibility, the kernel, the workspace and the
// window server are also called from utility-queue jobs.
struct SwitcherTrackingServices {
  Executors executors;
  Workspace& workspace;
  Accessibility& accessibility;
  const KernelProcessInfo& kernel;
  const WindowServer& windowServer;
  const SwitcherSettings& settings;
  // This program's own process number (`ProcessInfo.processIdentifier`).
  int32_t ownPID = 0;
};

// Filters shared by the trackers.
namespace TrackedApplication {

// Regular always passes; accessory only while accessory applications are
// listed; prohibited never.
bool passesPolicyFilter(const RunningApplication& app, bool includeAccessoryApps);
// The bundle identifier (empty when it has none) is in the excluded list.
bool isExcluded(const RunningApplication& app, const std::vector<std::string>& excludedBundleIDs);

}  // namespace TrackedApplication

}  // namespace velkor
