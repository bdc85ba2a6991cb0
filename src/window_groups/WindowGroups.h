#pragma once
// Window groups in the application: the save and restore dialogs reached from
// a switcher session, the restore chain (two captures, two plans, the
// revalidation), and the apply side (windows on other desktops made reachable,
// existing windows raised and placed, documents reopened, desktops restored,
// the summary and the last window brought forward). Main thread; background
// stages hold this object weakly and check the restore's gate and generation.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "activation/ActivationController.h"
#include "activation/ActivationNeighbours.h"
#include "core/Switcher.h"
#include "core/SwitcherNeighbours.h"
#include "core/SwitcherTrackingPort.h"
#include "foundation/Executors.h"
#include "foundation/Uuid.h"
#include "platform/Launcher.h"
#include "platform/Preferences.h"
#include "platform/Screens.h"
#include "platform/SpacesSource.h"
#include "platform/WindowServer.h"
#include "window_groups/WindowGroupDialogs.h"
#include "window_groups/WindowGroupRecord.h"
#include "window_groups/WorkspaceCapture.h"
#include "window_groups/WorkspaceRestorePlan.h"

namespace velkor {

struct WindowGroupsPlatform {
  Workspace& workspace;
  Accessibility& accessibility;
  const WindowServer& windowServer;
  const KernelProcessInfo& kernel;
  const Screens& screens;
  std::shared_ptr<SpacesSource> spaces;  // null: no desktops
  Launcher& launcher;
  Preferences& preferences;
};

// Non-owning; each must outlive this object's work.
struct WindowGroupsPeers {
  SwitcherPanelView* panel = nullptr;
  WindowGroupDialogs* dialogs = nullptr;
  SwitcherTrackingPort* tracking = nullptr;
  SpaceServices* coldSpaces = nullptr;
  // True while the other-desktop activation holds a resolution for a restore.
  std::function<bool()> coldResolutionPending;
  // One line on standard error with --diagnostics.
  std::function<void(const std::string&)> diagnostics;
};

enum class WorkspaceSpaceRestoreResult { confirmed, alreadyThere, unavailable, unconfirmed, cancelled };

struct WorkspaceRestoreTally {
  int raisesAccepted = 0;
  std::set<int> raisedCandidates;
  int positionsConfirmed = 0;
  int positionsNotConfirmed = 0;
  int positionRequestsFailed = 0;
  int reopenRequestsAccepted = 0;
  int reopenedNotIdentified = 0;
  std::map<size_t, WindowItem> reopenedWindows;
  int unavailableOrFailed = 0;
  std::set<WorkspaceUnavailable> unavailableReasons;
  int spacesRequested = 0;
  int spaceMovesConfirmed = 0;
  int spacesAlreadyThere = 0;
  int spaceLocationsNotConfirmed = 0;

  bool needsAlert() const;
  // The alert's informative text: the tally sentence, then one paragraph per reason.
  std::string informativeText() const;
};

class WindowGroups : public std::enable_shared_from_this<WindowGroups> {
  struct Passkey {};

 public:
  static constexpr double dialogDelay = 0.01;
  static constexpr int frameAttempts = 4;
  static constexpr int reopenAttempts = 12;
  static constexpr double spaceCheckInterval = 0.2;
  static constexpr int lastSpaceCheck = 7;

  static std::shared_ptr<WindowGroups> create(WindowGroupsPlatform platform, Executors executors,
                                              WindowGroupsPeers peers);
  WindowGroups(Passkey, WindowGroupsPlatform platform, Executors executors, WindowGroupsPeers peers);

  void attach(std::weak_ptr<Switcher> switcher, std::weak_ptr<ActivationController> activation) {
    switcher_ = std::move(switcher);
    activation_ = std::move(activation);
  }

  // --- Dialogs
  void manageWindowGroups(bool save);
  // The panel's "Save group" and "Restore" buttons: only in an open,
  // persistent session that is not still loading a filtered list, with the
  // feature on.
  void saveGroupFromSwitcher() { groupFromSwitcher(true); }
  void restoreGroupFromSwitcher() { groupFromSwitcher(false); }
  bool deleteWindowGroup(const std::string& name, const WindowGroupRecords& expected);

  // --- Restore
  void restoreWindowGroup(const WindowGroupRecords& records);
  using ColdTargetsCompletion =
      std::function<void(std::vector<WorkspaceRestoreActionValue>, std::map<int, WindowItem>)>;
  void resolveWorkspaceColdTargets(std::vector<WorkspaceRestoreActionValue> actions, std::map<int, WindowItem> handles,
                                   WorkspaceRestoreGateRef gate, Uuid generation, ColdTargetsCompletion completion);
  void applyWindowGroupRestore(WindowGroupRecords saved, std::vector<Rect> screens, Rect fallback,
                               std::vector<WorkspaceWindow> records, std::vector<WorkspaceRestoreActionValue> actions,
                               std::map<int, WindowItem> handles, WorkspaceRestoreGateRef gate, Uuid generation);

  // --- Window operations
  static std::optional<Rect> savedWorkspaceFrame(const WindowGroupRecord& record, const std::vector<Rect>& screens,
                                                 const Rect& fallback);
  static bool requestWorkspaceFrame(const Rect& frame, AXElement& window);
  using PlacementCompletion = std::function<void(ReopenedWindowPlacement, std::optional<WindowItem>)>;
  void placeReopenedWindow(RunningApplicationRef app, std::string document, std::optional<Rect> frame,
                           WorkspaceRestoreGateRef gate, PlacementCompletion completion);
  void restoreWorkspaceSpace(WindowItem item, Uuid saved, WorkspaceRestoreGateRef gate,
                             std::optional<std::string> expectedDocument,
                             std::function<void(WorkspaceSpaceRestoreResult)> completion);

  // --- The input handling's view
  bool workspaceFocusPending() const { return workspaceFocusPending_; }
  void clearWorkspaceFocusPending() { workspaceFocusPending_ = false; }
  bool coldWorkspaceResolutionPending() const { return peers_.coldResolutionPending && peers_.coldResolutionPending(); }
  void cancelWorkspaceRestore() {
    if (workspaceRestoreGate_) workspaceRestoreGate_->cancel();
  }

  const WorkspaceRestoreGateRef& workspaceRestoreGate() const { return workspaceRestoreGate_; }
  const WorkspaceDesktop& desktop() const { return desktop_; }

 private:
  struct Offered {
    WindowGroupRecord entry;
    std::string label;
    WindowItem item;
  };
  struct Restore;
  struct Apply;

  std::shared_ptr<Switcher> switcher() const { return switcher_.lock(); }
  void toast(const std::string& message);
  void groupFromSwitcher(bool save);
  int runAlert(GroupAlert& alert);
  void runSaveDialog(bool loaded, std::vector<Offered> offered, const WindowGroupsMap& dialogRead);
  void runRestoreDialog(const WindowGroupsMap& dialogRead);
  void storeGroup(const std::string& name, std::optional<WindowGroupRecords> remembered, WindowGroupRecords records,
                  int spaceCount, int documentCount);
  std::vector<RunningApplicationRef> restoreApplications(const std::set<std::string>& bundles) const;
  bool current(const WorkspaceRestoreGateRef& gate, const Uuid& generation) const {
    return gate->isOpen() && workspaceRestoreGeneration_ == generation;
  }
  bool sameWindow(const WindowItem& second, const WindowItem& first) const;
  void coldScan(std::shared_ptr<Restore> state, size_t from);
  void spacePhase(const std::shared_ptr<Apply>& apply);
  void summary(const std::shared_ptr<Apply>& apply);
  void focusStep(const std::shared_ptr<Apply>& apply,
                 std::optional<std::pair<WindowItem, std::optional<std::string>>> target);
  std::optional<bool> movedToSpace(const WindowItem& item, uint32_t id, uint64_t source, uint64_t target) const;

  WindowGroupsPlatform platform_;
  Executors executors_;
  WindowGroupsPeers peers_;
  WorkspaceDesktop desktop_;
  std::weak_ptr<Switcher> switcher_;
  std::weak_ptr<ActivationController> activation_;

  WorkspaceRestoreGateRef workspaceRestoreGate_;
  Uuid workspaceRestoreGeneration_ = Uuid::random();
  bool workspaceFocusPending_ = false;
};

}  // namespace velkor
