/*
 * Fixes a key's fate at its first key-down and keeps it in `presses_` until the release, so
 * repeats and key-up follow the same decision.
 */
#include "core/KeyPressRouting.h"

namespace velkor {

InputDisposition KeyPressRouting::route(const InputEvent& event, const Handler& handle) {
  const int64_t code = event.keyCode;
  if (event.type == InputEventType::keyUp) {
    interrupted_.erase(code);
    auto at = presses_.find(code);
    // A release with no recorded press passes.
    const bool consumed = at != presses_.end() && at->second;
    if (at != presses_.end()) presses_.erase(at);
    return consumed ? InputDisposition::swallow : InputDisposition::pass;
  }
  if (event.type != InputEventType::keyDown) return InputDisposition::pass;
  if (code < 0 || code > maximumKeyCode) return InputDisposition::pass;
  if (!event.autorepeat) {
    interrupted_.erase(code);
    const bool consumed = handle && handle(InputEventType::keyDown, event);
    presses_[code] = consumed;
    return consumed ? InputDisposition::swallow : InputDisposition::pass;
  }
  auto at = presses_.find(code);
  if (at == presses_.end() || !at->second) return InputDisposition::pass;
  // An interrupted key is swallowed without reaching the handler.
  if (!interrupted_.contains(code) && handle) handle(InputEventType::keyDown, event);
  return InputDisposition::swallow;
}

// A mark lasts until the key's release or its next key-down that is not a repeat.
void KeyPressRouting::interrupt() {
  for (const auto& [code, consumed] : presses_)
    if (consumed) interrupted_.insert(code);
}

}  // namespace velkor
