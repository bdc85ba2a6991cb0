#include "app/SwivaneInputHost.h"

#include "window_groups/WindowGroups.h"

#include "activation/ActivationController.h"
#include "activation/WindowActions.h"
#include "gestures/TrackpadGestures.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "plugins/PluginRuns.h"

namespace velkor {

SwivaneInputHost::SwivaneInputHost(const Screens& screens, PanelFinder panelAt)
    : screens_(screens), panelAt_(std::move(panelAt)) {}

std::optional<Rect> SwivaneInputHost::panelUnder(const QtSwitcherPanel& panel, const Point& point) {
  if (PanelWindow* main = panel.panel(); main && main->containsGlobal(point)) return main->frame();
  for (const auto& [display, mirror] : panel.mirrorPanels())
    if (mirror && mirror->containsGlobal(point)) return mirror->frame();
  return std::nullopt;
}

Point SwivaneInputHost::pointerLocation() const { return screens_.pointerLocation(); }

std::optional<Rect> SwivaneInputHost::switcherPanel(const Point& point) const {
  return panelAt_ ? panelAt_(point) : std::nullopt;
}

bool SwivaneInputHost::activationInFlight() const {
  auto activation = activation_.lock();
  if (!activation) return false;
  const ActivationState& state = activation->state;
  return state.activationRequest || state.activationGate || state.displayMoveRequest || state.spaceMoveGate;
}

void SwivaneInputHost::closeSelected() {
  if (auto activation = activation_.lock()) activation->closeSelected();
}

void SwivaneInputHost::performWindowAction(const std::string& action) {
  if (auto actions = actions_.lock()) actions->performWindowAction(action);
}

void SwivaneInputHost::runPlugin(const PluginAction& action) {
  if (auto runs = pluginRuns_.lock()) runs->runPlugin(BoundPluginAction{action.file, action.script});
}

void SwivaneInputHost::manageWindowGroups(bool save) {
  if (auto groups = groups_.lock()) groups->manageWindowGroups(save);
}

bool SwivaneInputHost::workspaceFocusPending() const {
  auto groups = groups_.lock();
  return groups && groups->workspaceFocusPending();
}

void SwivaneInputHost::clearWorkspaceFocusPending() {
  if (auto groups = groups_.lock()) groups->clearWorkspaceFocusPending();
}

bool SwivaneInputHost::coldWorkspaceResolutionPending() const {
  auto groups = groups_.lock();
  return groups && groups->coldWorkspaceResolutionPending();
}

void SwivaneInputHost::cancelWorkspaceRestore() {
  if (auto groups = groups_.lock()) groups->cancelWorkspaceRestore();
}

void SwivaneInputHost::cancelTrackpadSession() {
  if (auto trackpad = trackpad_.lock()) trackpad->cancelTrackpadSession();
}

}  // namespace velkor
