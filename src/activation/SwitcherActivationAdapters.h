#pragma once
// The controller side of activation and the window actions: the services the
// activation controller asks of the controller, the window actions' host, and
// the window actions as the panel clicks reach them. Each adapter is made
// before the controller it serves (they are among each other's neighbours) and
// attached afterwards; until then, and once a peer is gone, the adapters
// answer as if no session were open. Main thread only.
//
// Wiring order: SwitcherActivationPort and ActivationWindowActionsPort →
// ActivationController (peers.switcher, peers.windowActions) → Switcher
// (neighbours.activation) → attach the controller everywhere →
// SwitcherWindowActionHost → WindowActions → ActivationWindowActionsPort::attach.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "activation/ActivationController.h"
#include "activation/ActivationNeighbours.h"
#include "activation/WindowActionHost.h"
#include "activation/WindowActions.h"
#include "core/FocusedWindowTracker.h"
#include "core/SessionSearch.h"
#include "core/Switcher.h"
#include "core/SwitcherNeighbours.h"
#include "core/SwitcherTrackingAdapter.h"
#include "core/SwitcherTrackingPort.h"
#include "foundation/Uuid.h"
#include "search/LearnedSearchTarget.h"
#include "search/SearchChoiceHistory.h"

namespace velkor {

// The controller services activation reads: the focused-window history, the
// search memory and the display-move setting.
class SwitcherActivationPort final : public ActivationSwitcherPort {
 public:
  // Remembers through the adapter's focused-window tracker.
  explicit SwitcherActivationPort(SwitcherTrackingAdapter& tracking, SessionSearch* search = nullptr);
  // `focus` may be null: activations are then not added to the history.
  SwitcherActivationPort(SwitcherTrackingPort& tracking, std::weak_ptr<FocusedWindowTracker> focus,
                         SessionSearch* search = nullptr);

  void attach(std::weak_ptr<Switcher> switcher) { switcher_ = std::move(switcher); }
  // Drops pending search-document writes of the earlier generation; the search
  // settings call it when the remembered choices are reset.
  void renewSearchPersistenceGeneration() { generation_ = Uuid::random(); }

  std::vector<RecentWindowEntry> recentWindows() const override { return tracking_.recentWindows(); }
  void rememberRecentWindow(const ProcessIdentity& process, uint32_t id, const AXElementRef& window) override;
  // Moves the application up in the recent order as its activation would.
  void rememberApplicationUse(const RunningApplicationRef& app) override;
  // There are no browser tabs to commit yet: the session just ends.
  void finishBrowserTab(const BrowserBridgeResult& tab) override;
  // Where tab commits go; none ends the session only.
  SwitcherBrowserTabs* browserTabs = nullptr;
  SearchChoiceHistory<LearnedSearchTarget>& searchChoices() override;
  std::string locale() const override;
  Uuid searchPersistenceGeneration() const override { return generation_; }
  // The "display" feature with its "display.moveToSwitcherDisplay" preference.
  bool moveToSwitcherDisplayEnabled() const override;

 private:
  SwitcherTrackingPort& tracking_;
  std::weak_ptr<FocusedWindowTracker> focus_;
  SessionSearch* search_;
  std::weak_ptr<Switcher> switcher_;
  // Stands in for the session search's memory when there is no search.
  SearchChoiceHistory<LearnedSearchTarget> ownChoices_{kLearnedSearchChoiceLimit};
  Uuid generation_ = Uuid::random();
};

// The window actions as the activation controller's clicks reach them; quiet
// until the actions are attached and once they are gone.
class ActivationWindowActionsPort final : public WindowActionsPort {
 public:
  void attach(std::weak_ptr<WindowActions> actions) { actions_ = std::move(actions); }
  void closeSelection(const WindowItem& row) override;
  void performWindowAction(WindowAction action, const WindowItem& target) override;
  // The controller's session opened (true) or ended (false), however it
  // ended: pending persistent closes belong to the session and end with it.
  // Called from the controller's onActiveChanged hook.
  void switcherActiveChanged(bool active);

 private:
  std::weak_ptr<WindowActions> actions_;
};

// What the window-action host reaches besides the controller and activation.
// Every pointer and hook may be empty.
struct SwitcherWindowActionPeers {
  SwitcherPanelView* panel = nullptr;
  SwitcherSearch* search = nullptr;
  SpaceServices* spaces = nullptr;
  // A modal alert; without one the message is shown as a status toast.
  std::function<void(const std::string& message, const std::string& informative)> runAlert;
  std::function<void(const WindowCloseKey&)> dropPreview;
  // Writes a diagnostics line; unset without --diagnostics.
  std::function<void(const std::string&)> diagnostics;
};

// The window actions' host over the controller and the activation controller:
// session questions read the controller's state and its changes go through the
// controller's verbs; activation questions map to the activation controller's
// methods and fields of the same names.
class SwitcherWindowActionHost final : public WindowActionHost {
 public:
  // `preferences` is the controller's; it outlives this host.
  SwitcherWindowActionHost(Preferences& preferences, SwitcherWindowActionPeers peers);

  void attach(std::weak_ptr<Switcher> switcher, std::weak_ptr<ActivationController> activation) {
    switcher_ = std::move(switcher);
    activation_ = std::move(activation);
  }

  // --- Session
  bool active() const override;
  bool sessionPersistent() const override;
  Uuid sessionID() const override;
  const std::vector<WindowItem>& items() const override;
  int index() const override;
  void setIndex(int index) override;
  void removeClosedWindowRow(size_t index, std::optional<WindowItem> applicationRow) override;
  void markRowMinimized(size_t index) override;
  void removeRows(const std::vector<size_t>& indices) override;
  std::string windowFilter() const override;
  std::vector<std::string> sessionExcludedWindowTitles() const override;
  bool partialListLoading() const override;
  bool spaceRefreshPending() const override;
  std::vector<int> visibleIndices() const override;
  void endSession() override;
  void orderOutPanel() override;

  // --- Search
  bool searching() const override;
  std::vector<int> searchMatches() const override;
  bool combinedSearchVisible() const override;
  const BrowserSearchResults& combinedSearch() const override;
  void selectSearchWindow(int index) override;
  void updateSearch(bool preservingSelection) override;
  std::pair<std::optional<WindowItem>, bool> windowSelectionForRefresh() const override;
  std::optional<int> preservedWindowSelection(const WindowItem& row,
                                              const std::vector<WindowItem>& rows) const override;
  void restoreSearchWindowAfterRefresh(const std::optional<WindowItem>& row, bool combined) override;

  // --- Drawing and feedback
  void render() override;
  void scheduleExpansion() override;
  void renderNotice(const std::string& notice) override;
  void showStatusToast(const std::string& message) override;
  void diagnostic(const std::string& line) override;
  void runAlert(const std::string& message, const std::string& informative) override;
  void dropPreview(const WindowCloseKey& key) override;

  // --- Settings
  bool featureEnabled(const std::string& feature) const override;
  const Preferences& preferences() const override { return preferences_; }

  // --- Activation
  void cancelPendingActivation() override;
  Uuid activationGeneration() const override;
  void setActivationGate(WindowActivationGateRef gate) override;
  void activate(const WindowItem& row, bool moveToSwitcherDisplay, std::function<void()> onConfirmed,
                bool checkDesktop) override;
  std::optional<bool> targetIsFrontmost(const WindowItem& row) const override;
  void cancelDisplayMove() override;
  void zoomFocusedWindow(const WindowItem& row, std::function<void(bool)> completion) override;
  void restorePersistentSwitcherAfterZoom(const WindowItem& row, const std::string& preference, const Uuid& session,
                                          const Uuid& generation) override;
  std::optional<int> targetIndex(const WindowItem& row, const Uuid& session, bool allowAppFallback) override;

  // --- Spaces
  void activateColdSpaceWindow(const RunningApplicationRef& app, const ProcessIdentity& process, uint32_t windowID,
                               const std::optional<ColdWindowCandidate>& expected,
                               const std::optional<std::string>& expectedDocument, ColdWindowAction action,
                               std::function<void(std::optional<WindowItem>)> completion) override;

 private:
  std::shared_ptr<Switcher> switcher() const { return switcher_.lock(); }
  std::shared_ptr<ActivationController> activation() const { return activation_.lock(); }

  Preferences& preferences_;
  SwitcherWindowActionPeers peers_;
  std::weak_ptr<Switcher> switcher_;
  std::weak_ptr<ActivationController> activation_;
  // Answers of a host whose controller is gone: no rows, no results.
  const std::vector<WindowItem> noItems_;
  const BrowserSearchResults noResults_;
  // Kept so the generation read without a controller stays the same.
  Uuid detachedGeneration_ = Uuid::random();
};

}  // namespace velkor
