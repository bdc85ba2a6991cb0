#pragma once
// The running applications and the workspace's notifications.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/RunningApplication.h"

namespace velkor {

enum class WorkspaceNotification {
  didActivateApplication,
  didDeactivateApplication,
  didLaunchApplication,
  didTerminateApplication,
  didHideApplication,
  didUnhideApplication,
  activeSpaceDidChange,
  willSleep,
  didWake,
  themeDidChange,  // the interface theme changed (light/dark)
  accessibilityDisplayOptionsDidChange,
  screenParametersDidChange,  // displays added, removed or rearranged
  windowSpacesDidChange,      // a window was moved to other Spaces (or onto every one)
  windowStatesDidChange,      // a window was minimized or restored (or its other states changed)
};

struct WorkspaceEvent {
  WorkspaceNotification kind{};
  // The application the notification is about; null for the others.
  RunningApplicationRef application;
};

using WorkspaceCallback = std::function<void(const WorkspaceEvent&)>;
// Identifies one subscription; 0 is never handed out.
using WorkspaceSubscription = uint64_t;

class Workspace {
 public:
  virtual ~Workspace() = default;
  // Every running application, in launch order.
  virtual std::vector<RunningApplicationRef> runningApplications() const = 0;
  // The application that owns keyboard focus; none when nothing is frontmost.
  virtual RunningApplicationRef frontmostApplication() const = 0;

  // The path of the installed application with this bundle identifier.
  virtual std::optional<std::string> applicationPath(const std::string& bundleIdentifier) const = 0;

  // Callbacks run on the main thread, in the order the notifications happened.
  virtual WorkspaceSubscription subscribe(WorkspaceNotification kind, WorkspaceCallback callback) = 0;
  // Safe with an unknown or already removed token.
  virtual void unsubscribe(WorkspaceSubscription token) = 0;
};

}  // namespace velkor
