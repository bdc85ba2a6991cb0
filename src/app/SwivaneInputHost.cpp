/*
 * Answers the input handling's questions and passes its orders on to the activation, window
 * actions, window groups, plugin runs, trackpad and sidebar. Those parts are held weakly, and a
 * method locks the one it needs for the length of the call: an order to an absent part is dropped,
 * a question gets the quiet answer (false, none or disabled). So the host can serve before the
 * parts are attached and after they are gone. The screens alone are held by plain reference and
 * must outlive it.
 */
#include "app/SwivaneInputHost.h"

#include "window_groups/WindowGroups.h"

#include "activation/ActivationController.h"
#include "activation/WindowActions.h"
#include "gestures/TrackpadGestures.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "plugins/PluginRuns.h"
#include "sidebar/Sidebar.h"

namespace velkor {

SwivaneInputHost::SwivaneInputHost(const Screens& screens, PanelFinder panelAt)
    : screens_(screens), panelAt_(std::move(panelAt)) {}

std::optional<Rect> SwivaneInputHost::panelUnder(const QtSwitcherPanel& panel, const Point& point) {
  return panel.panelAt(point);
}

Point SwivaneInputHost::pointerLocation() const { return screens_.pointerLocation(); }

std::optional<Rect> SwivaneInputHost::switcherPanel(const Point& point) const {
  // Calling an empty std::function throws, so a host made without a finder answers that no panel
  // is there.
  return panelAt_ ? panelAt_(point) : std::nullopt;
}

// One of the four being set is enough, so a display move alone already counts as in flight.
// Without an activation the answer is false.
bool SwivaneInputHost::activationInFlight() const {
  auto activation = activation_.lock();
  if (!activation) return false;
  const ActivationState& state = activation->state;
  return state.activationRequest || state.activationGate || state.displayMoveRequest || state.spaceMoveGate;
}

void SwivaneInputHost::closeSelected() {
  if (auto activation = activation_.lock()) activation->closeSelected();
}

void SwivaneInputHost::performWindowAction(WindowAction action) {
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

namespace velkor {

// With the flag set, the position stored in the event counts; otherwise the pointer is read now,
// and may have moved since the event.
Point SwivaneInputHost::eventLocation(const InputEvent& event) const {
  return eventLocations_ ? event.location : pointerLocation();
}

bool SwivaneInputHost::sidebarContextMenuTracking() const {
  auto s = sidebar_.lock();
  return s && s->controller().contextMenuTracking();
}

SidebarMode SwivaneInputHost::sidebarMode() const {
  auto s = sidebar_.lock();
  return s ? s->mode() : SidebarMode::disabled;
}

bool SwivaneInputHost::sidebarVisible() const {
  auto s = sidebar_.lock();
  return s && s->interaction.visible;
}

bool SwivaneInputHost::sidebarPanelVisible() const {
  auto s = sidebar_.lock();
  return s && s->panelVisible();
}

std::optional<Rect> SwivaneInputHost::sidebarFrame() const {
  auto s = sidebar_.lock();
  return s ? s->controller().frame() : std::nullopt;
}

std::optional<Rect> SwivaneInputHost::sidebarTargetScreen(const Point& pointer) const {
  auto s = sidebar_.lock();
  if (!s) return std::nullopt;
  // Only the frame goes back to the input handling; sidebarDisplayed() finds the screen again by
  // it.
  auto screen = s->sidebarTargetScreen(pointer);
  return screen ? std::optional<Rect>(screen->frame) : std::nullopt;
}

bool SwivaneInputHost::sidebarDisplayed(const Rect& frame) const {
  auto s = sidebar_.lock();
  if (!s) return false;
  // The frame is the key here: the first current screen with an equal frame decides. A frame that
  // no current screen has, as after a change of displays, gives false.
  for (const auto& screen : screens_.screens())
    if (screen.frame == frame) return s->controller().isDisplayed(screen);
  return false;
}

void SwivaneInputHost::sidebarClickOutside() {
  if (auto s = sidebar_.lock()) s->clickOutside();
}

void SwivaneInputHost::sidebarPointerChanged(bool atEdge, bool insideSidebar, double time) {
  if (auto s = sidebar_.lock()) s->pointerChanged(atEdge, insideSidebar, time);
}

void SwivaneInputHost::syncSidebarVisibility() {
  if (auto s = sidebar_.lock()) s->syncSidebarVisibility();
}

void SwivaneInputHost::showSidebar() {
  if (auto s = sidebar_.lock()) s->showSidebar();
}

}  // namespace velkor
