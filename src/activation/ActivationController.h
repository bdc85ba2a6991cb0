#pragma once
// Bringing a chosen row forward and committing a session: the one `activate`
// operation with its verification loop and routes (application, other Space,
// desktop check), the move to the switcher's display, the commit of a session
// with early selection and search memory, the panel's click handlers, and the
// zoom through the application's window menu.
//
// Main thread, except the Accessibility work, which runs on the user-initiated
// executor and asks the main thread before every change. Posted work holds
// this object and the controller weakly.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "activation/ActivationNeighbours.h"
#include "activation/ProcessCheck.h"
#include "activation/WindowActivationCoordinator.h"
#include "core/Switcher.h"
#include "core/SwitcherNeighbours.h"
#include "foundation/Executors.h"
#include "foundation/Uuid.h"
#include "model/WindowEnumerationGate.h"
#include "model/WindowItem.h"
#include "platform/Accessibility.h"
#include "platform/KernelProcessInfo.h"
#include "platform/Launcher.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"
#include "search/SearchDocumentRecorder.h"
#include "spaces/SpaceMembershipReader.h"

namespace velkor {

struct ActivationPlatform {
  Workspace& workspace;
  Accessibility& accessibility;
  const KernelProcessInfo& kernel;
  const Screens& screens;
  Launcher& launcher;
  // None: Space data is not available on this desktop.
  std::optional<SpaceMembershipReader> spaceReader;
};

// Non-owning; every pointer may be null (that path reports "not available").
struct ActivationPeers {
  SwitcherPanelView* panel = nullptr;
  SwitcherSearch* search = nullptr;
  SwitcherPreviews* previews = nullptr;
  SwitcherBrowserTabs* browserTabs = nullptr;
  ActivationSwitcherPort* switcher = nullptr;
  SpaceServices* spaces = nullptr;
  WindowActionsPort* windowActions = nullptr;
};

// The controller's activation fields.
struct ActivationState {
  WindowActivationRequestRef activationRequest;
  WindowActivationGateRef activationGate;
  Uuid activationGeneration = Uuid::random();
  std::shared_ptr<SpaceServices::DisplayMoveRequest> displayMoveRequest;
  // The running move of a window to another desktop.
  WindowActivationGateRef spaceMoveGate;
  // The Safari tab activation's gate (browser tabs store it here).
  WindowActivationGateRef safariActivationGate;
};

// What a click handler reads of the button that was clicked.
struct TargetButton {
  std::optional<WindowItem> boundItem;
  std::optional<Uuid> boundSession;
  std::optional<std::string> identifier;  // the action key of a thumbnail action
};

// One hover button of a thumbnail cell, in the cell's own bottom-left
// coordinates.
struct ThumbnailActionButton {
  std::string title;
  std::string identifier;
  std::string accessibilityLabel;
  std::string action;  // "clickCloseWindow:" or "clickThumbnailAction:"
  Rect frame;
  friend bool operator==(const ThumbnailActionButton&, const ThumbnailActionButton&) = default;
};

class ActivationController : public SwitcherActivation, public std::enable_shared_from_this<ActivationController> {
  struct Passkey {};

 public:
  using OnConfirmed = std::function<void()>;
  using OnOutcome = std::function<void(WindowActivationOutcome)>;

  static constexpr float messagingTimeout = 0.3f;
  static constexpr int maxAttempts = 3;
  static constexpr double commitDelay = 0.01;

  // `platform` references and every peer outlive the controller's work.
  static std::shared_ptr<ActivationController> create(ActivationPlatform platform, Executors executors,
                                                      ActivationPeers peers, Preferences& preferences);
  ActivationController(Passkey, ActivationPlatform platform, Executors executors, ActivationPeers peers,
                       Preferences& preferences);
  ~ActivationController() override;
  // The controller is made with this object among its neighbours, so it is
  // attached afterwards.
  void attach(std::weak_ptr<Switcher> switcher) { switcher_ = std::move(switcher); }

  // --- SwitcherActivation
  void finish(bool explicitCommit) override;
  void cancelPendingActivation() override;
  // Finishes a running display move as cancelled and clears it.
  void cancelDisplayMove() override;

  // --- Activation
  void activate(const WindowItem& row, bool moveToSwitcherDisplay, OnConfirmed onConfirmed, OnOutcome onOutcome,
                bool checkDesktop);
  // None when nothing is frontmost.
  std::optional<bool> targetIsFrontmost(const WindowItem& row) const;
  void moveActivatedWindowIfRequested(const WindowItem& row);
  // The user's "move to the switcher's display" setting.
  bool moveToSwitcherDisplayEnabled() const;

  // --- Commit
  void resolveEarlySelection(const WindowItem& row, const Uuid& session);

  // --- Panel clicks
  std::optional<int> targetIndex(const TargetButton& button, bool allowAppFallback) const;
  void clickApp(const TargetButton& button);
  void clickWindow(const TargetButton& button);
  void clickCloseWindow(const TargetButton& button);
  void clickThumbnailAction(const TargetButton& button);
  void closeSelected();
  // The hover buttons of the thumbnail cell of row `index`; empty when the cell
  // gets none.
  std::vector<ThumbnailActionButton> thumbnailActions(const Size& cell, int index, bool includeClose) const;

  // --- Zoom
  void zoomFocusedWindow(const WindowItem& row, std::function<void(bool)> completion);
  void restorePersistentSwitcherAfterZoom(const WindowItem& row, const std::string& preference, const Uuid& session,
                                          const Uuid& generation);

  const ProcessCheck& processCheck() const { return check_; }
  ActivationState state;

 private:
  struct WindowRun;
  class DocumentSwitcher;
  class DocumentProbe;

  std::shared_ptr<Switcher> switcher() const { return switcher_.lock(); }
  bool sessionOpen() const;
  void toast(const std::string& message);
  void endSession();

  // Routes.
  void windowRoute(const WindowItem& row, bool moveToSwitcherDisplay, OnConfirmed onConfirmed, OnOutcome onOutcome,
                   const Uuid& generation);
  void applicationRoute(const WindowItem& row, OnOutcome onOutcome, const Uuid& generation);
  void otherSpaceRoute(const WindowItem& row, bool moveToSwitcherDisplay, OnConfirmed onConfirmed, OnOutcome onOutcome);
  void handOverToSpaces(const WindowItem& row, uint32_t windowID, const std::optional<ColdWindowCandidate>& expected,
                        bool moveToSwitcherDisplay, OnConfirmed onConfirmed, OnOutcome onOutcome);
  void desktopCheck(const WindowItem& row, bool moveToSwitcherDisplay, OnConfirmed onConfirmed, OnOutcome onOutcome,
                    const Uuid& generation);

  // Window route pieces.
  void windowPass(const std::shared_ptr<WindowRun>& run, bool retry, std::function<void()> completion);
  bool mayContinue(const std::shared_ptr<WindowRun>& run, bool retry) const;
  bool blocked(const WindowRun& run) const;
  bool initialFocusPermits(const WindowRun& run) const;
  void observe(const std::shared_ptr<WindowRun>& run, std::function<void(ActivationObservation)> deliver);
  void complete(const std::shared_ptr<WindowRun>& run, WindowActivationOutcome outcome);
  void watchFrontmostApplication();
  void frontmostApplicationChanged(const RunningApplicationRef& app);
  // Job side: hears the application's focused-window changes for the run.
  static void watchFocus(const std::shared_ptr<WindowRun>& run, Accessibility* accessibility,
                         const std::weak_ptr<ActivationController>& weak, MainLoop* main);
  void focusHeard(const std::shared_ptr<WindowRun>& run, bool onTarget);
  void endOnUsersChoice(WindowRun& run);
  void tellFocusHeld(const WindowRun& run);

  // Commit pieces.
  void commitWindow(const WindowItem& row, std::optional<std::string> query);
  void rememberSearchChoice(const WindowItem& row, const std::string& query, const Uuid& session);

  ActivationPlatform platform_;
  Executors executors_;
  ActivationPeers peers_;
  Preferences& preferences_;
  ProcessCheck check_;
  std::weak_ptr<Switcher> switcher_;
  std::unique_ptr<DocumentSwitcher> documentSwitcher_;
  std::shared_ptr<SearchDocumentRecorder> documentRecorder_;
  // The window activation under way, watched for the user moving on.
  std::weak_ptr<WindowRun> windowRun_;
  WorkspaceSubscription frontmostSubscription_ = 0;
};

}  // namespace velkor
