#pragma once
// Moving the selected window to another desktop: to the previous or next
// desktop of its display, or to one the user picks from a list. A move
// identifies the window in the window server, plans the destination, asks for
// the move and polls the window's Spaces until they prove it moved, reporting
// one status toast. A window that lives on a desktop no display shows is
// first reached through the other-desktop activation (its desktop is shown,
// the window found), which then runs the ordinary move on it.
//
// Only the latest move reports: starting one cancels pending activations, and
// every later step checks the move's gate, the gate slot and the session.
// Main thread, except planning and polling (the move's own serial queue) and
// the chooser's identification (the user-initiated executor).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "activation/ColdWindowAction.h"
#include "activation/ProcessCheck.h"
#include "foundation/Executors.h"
#include "foundation/Uuid.h"
#include "model/WindowEnumerationGate.h"
#include "model/WindowItem.h"
#include "platform/Accessibility.h"
#include "platform/KernelProcessInfo.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "spaces/SpaceMembershipReader.h"
#include "spaces/SpaceMoveBridge.h"

namespace velkor {

namespace SpaceMoveTexts {
inline constexpr const char* selectWindow = "Select a window to move.";
inline constexpr const char* unavailable = "Desktop movement is unavailable.";
inline constexpr const char* unidentified = "Couldn\u2019t identify this window or its desktop.";
inline constexpr const char* changed = "The window or desktops changed before the move.";
inline constexpr const char* exitFullScreen = "Exit full screen before moving this window to another desktop.";
inline constexpr const char* noTarget = "The selected desktop is unavailable.";
inline constexpr const char* refused = "Moving windows between desktops is unavailable with this window manager.";
inline constexpr const char* windowChanged = "The window changed before the move could be confirmed.";
inline constexpr const char* unconfirmedAdjacent = "Couldn\u2019t confirm the window moved to the adjacent desktop.";
inline constexpr const char* unconfirmedSelected = "Couldn\u2019t confirm the window moved to the selected desktop.";
inline constexpr const char* movedAdjacent = "Window moved to the adjacent desktop.";
inline constexpr const char* movedSelected = "Window moved to the selected desktop.";
// The chooser.
inline constexpr const char* windowGone = "The selected window is no longer available.";
inline constexpr const char* chooserUnidentified = "Couldn\u2019t identify the window\u2019s desktop.";
inline constexpr const char* noOtherDesktop = "No other desktop is available.";
inline constexpr const char* chooserMessage = "Move window to a desktop";
inline constexpr const char* chooserInformative = "Choose a normal desktop. The window may move to another display.";
inline constexpr const char* chooserConfirm = "Move Window";
inline constexpr const char* chooserCancel = "Cancel";
// A window on a desktop no display shows.
inline constexpr const char* coldUnavailable = "The window or selected desktop is unavailable.";
}  // namespace SpaceMoveTexts

// The chooser's alert: a message, an informative text, a pop-up of desktops
// and two buttons.
struct SpaceChooserAlert {
  struct Item {
    std::string title;
    uint64_t space = 0;
  };
  std::string message;
  std::string informative;
  std::vector<Item> items;
  std::string confirm;
  std::string cancel;
};

// What the moves need of the controller, of activation and of the panel. Main thread.
class SpaceMoveHost {
 public:
  virtual ~SpaceMoveHost() = default;
  // False once the controller is gone.
  virtual bool switcherExists() const = 0;
  virtual bool active() const = 0;
  virtual Uuid sessionID() const = 0;
  virtual std::vector<WindowItem> items() const = 0;
  virtual int index() const = 0;
  virtual void cancelPendingActivation() = 0;
  virtual WindowActivationGateRef spaceMoveGate() const = 0;
  virtual void setSpaceMoveGate(WindowActivationGateRef gate) = 0;
  virtual void showStatusToast(const std::string& message) = 0;
  // Ends the session, orders the panel out and draws at once.
  virtual void closeSwitcher() = 0;
  // The label of a display of the Spaces layout (`fallback` counts from 1).
  virtual std::string spaceDisplayName(const std::string& display, int fallback) const = 0;
  // Runs the alert on the switcher's display; the chosen item's Space when
  // the first button was pressed, none otherwise.
  virtual std::optional<uint64_t> runSpaceChooser(const SpaceChooserAlert& alert) = 0;
  virtual void activateColdSpaceWindow(const RunningApplicationRef& app, const ProcessIdentity& process,
                                       uint32_t windowID, const ColdWindowCandidate& expected,
                                       ColdWindowAction action) = 0;
};

struct SpaceMovePlatform {
  Accessibility& accessibility;
  const WindowServer& windowServer;
  const KernelProcessInfo& kernel;
  const Workspace& workspace;
  // None: Space data is not available on this desktop.
  std::optional<SpaceMembershipReader> reader;
  SpaceMoveBridge bridge;
};

class SpaceMoves final : public std::enable_shared_from_this<SpaceMoves> {
  struct Passkey {};

 public:
  static constexpr double frameTolerance = 2.0;

  // `platform` references and `host` outlive the moves' work.
  static std::shared_ptr<SpaceMoves> create(SpaceMovePlatform platform, Executors executors, SpaceMoveHost& host);
  SpaceMoves(Passkey, SpaceMovePlatform platform, Executors executors, SpaceMoveHost& host);

  // Moves the row's window: by `direction` (-1, +1) without a destination,
  // else to `destination`. The expected values, when given, must still equal
  // the desktops and the window's Spaces. Returns at once.
  void moveWindowSpace(const WindowItem& item, int direction, std::optional<uint64_t> destination,
                       std::optional<std::vector<DesktopSpaces>> expectedLayout = std::nullopt,
                       std::optional<SpaceIdSet> expectedSource = std::nullopt);
  // Asks which desktop the selected window moves to, then moves it.
  void chooseWindowSpace();
  // The move of a row on a desktop no display shows (moveWindowSpace hands
  // such rows here).
  void prepareColdSpaceMove(const WindowItem& item, int direction, std::optional<uint64_t> destination,
                            std::optional<std::vector<DesktopSpaces>> expectedLayout,
                            std::optional<SpaceIdSet> expectedSource);

  // The window-action names that move windows between desktops: "space-next",
  // "space-previous" (on the selected row) and "space-choose". False for any
  // other name (nothing happens then).
  bool performWindowAction(const std::string& name);

 private:
  struct Move;
  struct Identified;

  void plan(const std::shared_ptr<Move>& move);
  void request(const std::shared_ptr<Move>& move);
  void poll(const std::shared_ptr<Move>& move);
  void report(const std::shared_ptr<Move>& move, const std::string& message);
  bool moveIsCurrent(const Move& move) const;
  bool stillMatches(const Move& move, uint32_t number) const;
  std::optional<uint32_t> coldWindowNumber(const WindowItem& row) const;
  Identified identify(const WindowItem& row) const;
  void offerDestinations(const WindowItem& row, const Uuid& session, const Identified& found);

  SpaceMovePlatform platform_;
  Executors executors_;
  SpaceMoveHost& host_;
  ProcessCheck check_;
};

}  // namespace velkor
