/*
 * Runs events through the installed handler while it is enabled and records those that pass;
 * without an active handler, every event passes.
 */
#include "platform/sim/SimInputEventSource.h"

namespace velkor {

bool SimInputEventSource::install(InputHandler handler) {
  if (!handler || !accessGranted_) return false;
  if (failInstalls_ > 0) {
    --failInstalls_;
    return false;
  }
  handler_ = std::move(handler);
  enabled_ = true;
  return true;
}

void SimInputEventSource::uninstall() {
  handler_ = nullptr;
  enabled_ = false;
}

InputDisposition SimInputEventSource::inject(const InputEvent& event) {
  auto disposition = InputDisposition::pass;
  if (handler_ && enabled_) disposition = handler_(event);
  if (disposition == InputDisposition::pass) passed_.push_back(event);
  return disposition;
}

void SimInputEventSource::disable(InputEventType reason) {
  if (!handler_ || !enabled_) return;
  // Cleared before the notice goes out, so a handler that re-enables the source in reply leaves it
  // enabled.
  enabled_ = false;
  InputEvent notice;
  notice.type = reason;
  handler_(notice);
}

}  // namespace velkor
