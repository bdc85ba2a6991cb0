#include "core/SwitcherInputTap.h"

#include "core/SwitcherInput.h"

namespace velkor {

void SwitcherInputTap::installTap() {
  discardInvalidTap();
  if (installed_) {
    source_.setEnabled(true);
    return;
  }
  // The callback only reaches this object through the filter, which the
  // destructor of the owner removes first.
  if (!source_.install([this](const InputEvent& event) { return callback(event); })) return;
  installed_ = true;
  source_.setEnabled(true);
}

bool SwitcherInputTap::tapHealthy() const { return installed_ && source_.isInstalled() && source_.isEnabled(); }

void SwitcherInputTap::retakeShortcuts() {
  if (installed_ && source_.isEnabled()) source_.setEnabled(true);
}

void SwitcherInputTap::discardInvalidTap() {
  if (!installed_ || source_.isInstalled()) return;
  installed_ = false;
  routing_.interrupt();
  endSession();
}

void SwitcherInputTap::recoverDisabledTap() {
  routing_.interrupt();
  endSession();
  if (installed_) source_.setEnabled(true);
}

void SwitcherInputTap::endSession() {
  if (auto input = input_.lock()) input->closeSession();
}

InputDisposition SwitcherInputTap::callback(const InputEvent& event) {
  auto input = input_.lock();
  if (!input) return InputDisposition::pass;
  if (event.type == InputEventType::tapDisabledByTimeout || event.type == InputEventType::tapDisabledByUserInput) {
    recoverDisabledTap();
    return InputDisposition::pass;
  }
  auto handle = [&input](InputEventType type, const InputEvent& e) { return input->handle(type, e); };
  if (event.type == InputEventType::keyDown || event.type == InputEventType::keyUp)
    return routing_.route(event, handle);
  return input->handle(event.type, event) ? InputDisposition::swallow : InputDisposition::pass;
}

}  // namespace velkor
