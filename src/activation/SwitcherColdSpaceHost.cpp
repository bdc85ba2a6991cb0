/*
 * Answers the cold activation's session questions from the controller, its gate, generation and
 * cancellation calls from the activation controller, and passes window actions on to the actions
 * port. Each call locks the weak pointer it needs, so a peer that is gone yields a stored answer,
 * a toast or nothing at all. The actions port and the panel are plain pointers and must stay valid
 * for as long as calls can arrive.
 */
#include "activation/SwitcherColdSpaceHost.h"

namespace velkor {

void SwitcherColdSpaceHost::attach(std::weak_ptr<Switcher> switcher, std::weak_ptr<ActivationController> activation,
                                   WindowActionsPort* actions) {
  switcher_ = std::move(switcher);
  activation_ = std::move(activation);
  actions_ = actions;
}

bool SwitcherColdSpaceHost::active() const {
  auto s = switcher_.lock();
  return s && s->active();
}

Uuid SwitcherColdSpaceHost::sessionID() const {
  auto s = switcher_.lock();
  // The stored ID makes two reads without a controller compare equal; a fresh random one would
  // look like a change of session.
  return s ? s->session().sessionID : detachedSession_;
}

Uuid SwitcherColdSpaceHost::activationGeneration() const {
  auto a = activation_.lock();
  return a ? a->state.activationGeneration : detachedGeneration_;
}

void SwitcherColdSpaceHost::setActivationGate(WindowActivationGateRef gate) {
  if (auto a = activation_.lock()) a->state.activationGate = std::move(gate);
}

void SwitcherColdSpaceHost::cancelPendingActivation() {
  if (auto a = activation_.lock()) a->cancelPendingActivation();
}

void SwitcherColdSpaceHost::showStatusToast(const std::string& message) {
  if (auto s = switcher_.lock()) {
    // The controller comes first and the panel is the fallback. With neither, the message is
    // dropped.
    s->showStatusToast(message);
  } else if (panel_) {
    panel_->showStatusToast(message);
  }
}

void SwitcherColdSpaceHost::closeWindow(const WindowItem& row) {
  // The found row is an ordinary window row, so the selection's close is the
  // window close.
  if (actions_) actions_->closeSelection(row);
}

void SwitcherColdSpaceHost::performWindowAction(WindowAction action, const WindowItem& row) {
  if (actions_) actions_->performWindowAction(action, row);
}

void SwitcherColdSpaceHost::moveWindowSpace(const WindowItem& row, int direction, std::optional<uint64_t> destination,
                                            const std::vector<DesktopSpaces>& expectedLayout,
                                            const SpaceIdSet& expectedSource) {
  if (auto moves = moves_.lock()) {
    moves->moveWindowSpace(row, direction, destination, expectedLayout, expectedSource);
  } else {
    // Without the desktop moves the user is told, while a close or window action without its port
    // does nothing.
    showStatusToast(SpaceMoveTexts::unavailable);
  }
}

void SwitcherColdSpaceHost::activate(const WindowItem& row) {
  // The move to the switcher's display follows the setting, as every other
  // activation's does.
  if (auto a = activation_.lock()) a->activate(row, a->moveToSwitcherDisplayEnabled(), nullptr, nullptr, true);
}

}  // namespace velkor
