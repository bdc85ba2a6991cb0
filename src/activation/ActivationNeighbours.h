#pragma once
// What activation needs from areas it does not own: the Spaces and displays
// area (other-Space activation, display moves), a few controller services the
// controller does not publish yet, and the window actions. Each is a small
// interface owned here; a missing one makes its paths take the "not available"
// branch the rules give. All calls are on the main thread unless noted.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "activation/ColdWindowAction.h"
#include "core/BrowserSearchResults.h"
#include "foundation/Geometry.h"
#include "foundation/Uuid.h"
#include "model/ProcessIdentity.h"
#include "model/RecentWindowEntry.h"
#include "model/WindowAction.h"
#include "model/WindowItem.h"
#include "platform/RunningApplication.h"
#include "search/LearnedSearchTarget.h"
#include "spaces/ColdWindowCandidate.h"
#include "spaces/DisplayMoveCoordinator.h"
#include "spaces/SpaceVisibility.h"

namespace velkor {

// The Spaces and displays area, as activation uses it.
class SpaceServices {
 public:
  virtual ~SpaceServices() = default;

  using Resolution = std::function<void(std::optional<WindowItem>)>;

  // Shows the window's Space and finds its element. Begins by cancelling
  // pending activations (through the activation's cancelPendingActivation);
  // reports through `completion` (or its own toast without one).
  virtual void activateColdSpaceWindow(const RunningApplicationRef& app, const ProcessIdentity& process,
                                       uint32_t windowID, const std::optional<ColdWindowCandidate>& expected,
                                       const std::optional<std::string>& expectedDocument, ColdWindowAction action,
                                       Resolution completion) = 0;

  // The pieces of `cancelPendingActivation` that belong to this area, each
  // run at its own place in the cancellation order.
  virtual void closeColdSpaceHelper() {}
  // Takes the pending resolution out (the field is cleared); none when none.
  virtual Resolution takeColdWorkspaceResolution() { return nullptr; }

  // Display moves (the coordinator's own types).
  using DisplayMoveOutcome = velkor::DisplayMoveOutcome;
  using DisplayMovePolicy = velkor::DisplayMovePolicy;
  using DisplayMoveRequest = velkor::DisplayMoveRequest;
  struct DisplayMoveFunctions {
    std::function<std::optional<Rect>()> readFrame;
    std::function<bool()> destinationValid;
    std::function<std::optional<bool>(Point)> setPosition;
  };
  // Starts a move whose steps run through `schedule` (the move's own serial
  // queue); the first step runs without delay. The completion runs once, on
  // any thread.
  virtual std::shared_ptr<DisplayMoveRequest> startDisplayMove(
      std::function<void(double, std::function<void()>)> schedule, const Rect& destination,
      const DisplayMovePolicy& policy, DisplayMoveFunctions functions,
      std::function<void(DisplayMoveOutcome)> completion) = 0;
  // Whether a display is connected, and its bounds (window-server coordinates).
  virtual bool displayOnline(uint32_t displayID) const = 0;
  virtual std::optional<Rect> displayBounds(uint32_t displayID) const = 0;
};

// Controller services that activation reads or calls and that the controller
// does not publish itself.
class ActivationSwitcherPort {
 public:
  virtual ~ActivationSwitcherPort() = default;
  virtual std::vector<RecentWindowEntry> recentWindows() const = 0;
  virtual void rememberRecentWindow(const ProcessIdentity& process, uint32_t id, const AXElementRef& window) = 0;
  // The application of a window that came forward without taking the focus:
  // it never becomes the active application, so the workspace never tells.
  virtual void rememberApplicationUse(const RunningApplicationRef& app) = 0;
  // Commits a browser tab (ends the session, activates, reports, records).
  virtual void finishBrowserTab(const BrowserBridgeResult& tab) = 0;
  // The in-memory search choices and the user's locale for their keys.
  virtual SearchChoiceHistory<LearnedSearchTarget>& searchChoices() = 0;
  virtual std::string locale() const = 0;
  // Renewed by the search settings; a pending document write of another
  // generation is dropped.
  virtual Uuid searchPersistenceGeneration() const = 0;
  // Activating a window also moves it to the switcher's display.
  virtual bool moveToSwitcherDisplayEnabled() const = 0;
};

// The window actions (built beside activation), as the clicks reach them.
class WindowActionsPort {
 public:
  virtual ~WindowActionsPort() = default;
  virtual void closeSelection(const WindowItem& row) = 0;
  virtual void performWindowAction(WindowAction action, const WindowItem& target) = 0;
};

}  // namespace velkor
