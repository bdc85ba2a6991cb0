#pragma once
// The session's background window list: one window-server snapshot, every
// listed application's Accessibility windows read in parallel (each
// application's rows handed out as soon as they exist), rows for windows on
// other Spaces, the session filter, the browser windows for tab matching and
// the window-cache batches. Runs off the main thread; touches no controller
// state and tests the session's gate between steps.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "foundation/ParallelMap.h"
#include "foundation/Uuid.h"
#include "model/RecentWindowEntry.h"
#include "model/RememberedWindow.h"
#include "model/WindowEnumerationGate.h"
#include "model/WindowItem.h"
#include "platform/Accessibility.h"
#include "platform/KernelProcessInfo.h"
#include "platform/SpacesSource.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "settings/SwitcherProfile.h"

namespace velkor {

// One native window of a browser process, for matching tabs to windows.
struct BrowserNativeWindow {
  int32_t pid = 0;
  std::optional<Rect> frame;
  bool included = false;
};

using WindowBatches = std::map<int32_t, std::vector<RememberedWindow>>;

struct SessionWindowListInputs {
  SwitcherProfile profile;
  WindowEnumerationGateRef gate;
  bool progressiveFiltering = false;
  std::vector<RunningApplicationRef> apps;  // switcher order
  std::vector<int> priority;                // positions to read first
  std::vector<std::string> excludedWindowTitles;
  std::optional<Rect> filterDisplayFrame;  // top-left coordinates
  Uuid session;
  Uuid partialSpaceRevision;
  WindowBatches rememberedWindows;
  std::vector<RecentWindowEntry> windowHistory;
  bool readDocuments = false;
  bool reverse = false;
  RunningApplicationRef frontmost;
  bool diagnostics = false;
};

// What the job reads through. Every reference outlives the job.
struct SessionWindowListServices {
  Accessibility& accessibility;
  const WindowServer& windowServer;
  const KernelProcessInfo& kernel;
  const Workspace& workspace;
  std::shared_ptr<const SpacesSource> spaces;  // null: no Space data
  ParallelMap parallel;                        // at most four applications at once
  // One whole line (with its line feed) for standard error.
  std::function<void(const std::string&)> diagnostics;
  // False once the controller is gone (accessory windows are then not kept).
  std::function<bool()> ownerAlive;
};

// One application's rows, handed to the main thread as soon as they exist.
struct SessionApplicationBatch {
  size_t position = 0;
  WindowBatches batch;
  bool progressiveFiltering = false;
  bool spacesUnchanged = true;
  std::vector<WindowItem> filtered;  // empty without progressive filtering
  std::vector<WindowItem> unfiltered;
};

struct SessionWindowListResult {
  WindowEnumerationGateRef gate;
  Uuid session;
  bool hadSnapshot = false;
  WindowBatches batches;
  std::vector<WindowItem> rows;  // filtered, application order
  std::vector<BrowserNativeWindow> browserNativeWindows;
  std::vector<std::optional<WindowItem>> browserNativeItems;
  int unknownCount = 0;
  SwitcherProfile profile;
  bool reverse = false;
  RunningApplicationRef frontmost;
  // The window server's change count taken before the list was read.
  std::optional<uint64_t> changeCount;
};

// The whole job; none when the gate was cancelled during enumeration.
// `onBatch` runs on the worker that finished the application.
std::optional<SessionWindowListResult> runSessionWindowList(
    const SessionWindowListInputs& inputs, const SessionWindowListServices& services,
    const std::function<void(SessionApplicationBatch)>& onBatch);

// The diagnostics line of one application's window-list read.
std::string enumerationDiagnosticsLine(const std::optional<std::string>& bundleID, int32_t pid, int32_t status,
                                       int windows, int attempts);

// The browser families whose windows take part in tab matching.
bool isBrowserBundle(const std::optional<std::string>& bundleID);

}  // namespace velkor
