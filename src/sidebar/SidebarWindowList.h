#pragma once
// The sidebar's window list: which applications and windows a filter lists,
// each application's windows read through Accessibility and the window server,
// the windows of other desktops, and the count of windows the filter could
// not decide. Runs off the main thread on values captured by the caller.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ProcessIdentity.h"
#include "model/RecentWindowEntry.h"
#include "model/RememberedWindow.h"
#include "model/WindowItem.h"
#include "platform/Accessibility.h"
#include "platform/KernelProcessInfo.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "sidebar/SidebarRows.h"
#include "spaces/SpaceMembershipReader.h"

namespace velkor {

enum class SidebarWindowFilter { all, visible, minimized, hidden, currentSpace, currentDisplay, currentApp };

// Exact, case-sensitive raw values; none for any other text.
std::optional<SidebarWindowFilter> sidebarWindowFilter(std::string_view raw);

struct SidebarListDesktop {
  Accessibility& accessibility;
  const Workspace& workspace;
  const KernelProcessInfo& kernel;
  const WindowServer& windowServer;
  std::optional<SpaceMembershipReader> spaces;
};

// What a refresh captured on the main thread when it started.
struct SidebarRefreshInput {
  SidebarWindowFilter filter = SidebarWindowFilter::all;
  std::vector<RunningApplicationRef> applications;  // in list order
  bool allDisplayPartition = false;
  std::optional<Rect> referenceFrame;  // global, top-left origin
  std::vector<std::string> excludedTitles;
  std::map<int32_t, std::vector<RememberedWindow>> remembered;
  std::vector<RecentWindowEntry> recentWindows;
  // False runs the applications one after another on the calling thread.
  bool parallel = true;
};

struct SidebarList {
  std::vector<SidebarWindowSnapshot> rows;
  std::map<std::string, WindowItem> handles;
  int undecidedCount = 0;
};

struct SidebarAppListing {
  RunningApplicationRef application;
  std::optional<ResolvedApplicationProcess> process;
  std::optional<ProcessIdentity> identity;
  std::vector<AXElementRef> windows;
  SidebarList list;
};

namespace SidebarWindowList {
inline constexpr int maximumWorkers = 4;
inline constexpr float messagingTimeout = 0.3f;

// The whole background stage. `onListing` (may be empty) gets each
// application's listing as it is done, on the worker that made it.
SidebarList build(const SidebarListDesktop& desktop, const SidebarRefreshInput& input,
                  const std::function<void(size_t, const SidebarAppListing&)>& onListing);

// Listings merged in order: rows appended, first handle kept, counts summed.
SidebarList merge(const std::vector<const SidebarList*>& parts);

// Whether both frames are usable and overlap with positive width and height;
// none when either is unusable.
std::optional<bool> overlaps(const std::optional<Rect>& frame, const std::optional<Rect>& reference);
}  // namespace SidebarWindowList

}  // namespace velkor
