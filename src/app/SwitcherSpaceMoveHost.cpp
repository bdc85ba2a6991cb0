/*
 * Answers the desktop moves by forwarding each call to the controller, the activation controller,
 * the panel or the Spaces services. The two controllers are held weakly and locked anew for each
 * call, so either may appear late or go away early without the host being told. Each method then
 * falls back to a neutral answer or does nothing.
 */
#include "app/SwitcherSpaceMoveHost.h"

#include "panel/DisplayChoice.h"

namespace velkor {

SwitcherSpaceMoveHost::SwitcherSpaceMoveHost(const Screens& screens, SwitcherPanelView* panel, SpaceServices* spaces,
                                             Chooser chooser)
    : screens_(screens), panel_(panel), spaces_(spaces), chooser_(std::move(chooser)) {}

bool SwitcherSpaceMoveHost::active() const {
  auto s = switcher_.lock();
  return s && s->active();
}

Uuid SwitcherSpaceMoveHost::sessionID() const {
  auto s = switcher_.lock();
  // The fallback ID is made once per host, so repeated calls without a controller agree with one
  // another.
  return s ? s->session().sessionID : detachedSession_;
}

std::vector<WindowItem> SwitcherSpaceMoveHost::items() const {
  auto s = switcher_.lock();
  return s ? s->session().items : std::vector<WindowItem>{};
}

int SwitcherSpaceMoveHost::index() const {
  auto s = switcher_.lock();
  // Without a controller, -1 goes with the empty list from items(), so it can't be taken for a
  // row.
  return s ? s->session().index : -1;
}

void SwitcherSpaceMoveHost::cancelPendingActivation() {
  if (auto a = activation_.lock()) a->cancelPendingActivation();
}

WindowActivationGateRef SwitcherSpaceMoveHost::spaceMoveGate() const {
  auto a = activation_.lock();
  // Null can mean an empty gate slot or no activation controller; callers can't tell which.
  return a ? a->state.spaceMoveGate : nullptr;
}

void SwitcherSpaceMoveHost::setSpaceMoveGate(WindowActivationGateRef gate) {
  if (auto a = activation_.lock()) a->state.spaceMoveGate = std::move(gate);
}

void SwitcherSpaceMoveHost::showStatusToast(const std::string& message) {
  if (auto s = switcher_.lock()) {
    // The controller is preferred and the panel used directly only without one; with neither, the
    // message is dropped.
    s->showStatusToast(message);
  } else if (panel_) {
    panel_->showStatusToast(message);
  }
}

void SwitcherSpaceMoveHost::closeSwitcher() {
  if (auto s = switcher_.lock()) s->setActive(false);
  // Runs even when the controller is gone, so a panel left on screen is still taken down.
  if (panel_) panel_->orderOutPanel();
}

std::string SwitcherSpaceMoveHost::spaceDisplayName(const std::string& display, int fallback) const {
  return DisplayChoice::spaceDisplayName(display, fallback, screens_.screens());
}

std::optional<uint64_t> SwitcherSpaceMoveHost::runSpaceChooser(const SpaceChooserAlert& alert) {
  // A missing chooser gives the same nullopt as a chooser that returns no desktop.
  return chooser_ ? chooser_(alert) : std::nullopt;
}

void SwitcherSpaceMoveHost::activateColdSpaceWindow(const RunningApplicationRef& app, const ProcessIdentity& process,
                                                    uint32_t windowID, const ColdWindowCandidate& expected,
                                                    ColdWindowAction action) {
  if (spaces_) {
    spaces_->activateColdSpaceWindow(app, process, windowID, expected, std::nullopt, std::move(action), nullptr);
  } else {
    // Here the action is dropped without being called; the toast is the only sign that nothing was
    // activated.
    showStatusToast(SpaceMoveTexts::unavailable);
  }
}

}  // namespace velkor
