#pragma once
// The live proof, just before a tab of a filtered session is activated, that
// its browser window is still one the session would list: the window server,
// the Accessibility interface and the Spaces are read again, and every window
// of the browser must be accounted for before the tab is matched to one.
// Runs on a worker thread; answers false at the first doubt.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/SessionWindowList.h"
#include "model/SessionWindowFilter.h"
#include "model/WindowEnumerationGate.h"
#include "model/WindowItem.h"
#include "search/BrowserBridgeSelection.h"

namespace velkor {

class Accessibility;
class KernelProcessInfo;
class SpacesSource;
class WindowServer;
class Workspace;

struct BrowserWindowCheck {
  BrowserBridgeResult row;
  // The session's item the tab mapped to.
  WindowItem item;
  SessionFilterProfile profile;
  // The switcher's display in top-left coordinates ("currentDisplay").
  std::optional<Rect> display;
  std::vector<BrowserBridgeResult> allTabs;
  // The session's items of the browsers' windows.
  std::vector<std::optional<WindowItem>> nativeItems;
  std::vector<std::string> titleFilters;
  WindowActivationGateRef gate;
};

struct BrowserWindowLive {
  Accessibility& accessibility;
  const WindowServer& windowServer;
  const KernelProcessInfo& kernel;
  const Workspace& workspace;
  std::shared_ptr<const SpacesSource> spaces;  // null: no Space data
  std::function<double()> now;                 // seconds, monotonic
};

namespace BrowserWindowVerification {

inline constexpr double limit = 1.0;

bool verify(const BrowserWindowCheck& check, const BrowserWindowLive& live);

}  // namespace BrowserWindowVerification
}  // namespace velkor
