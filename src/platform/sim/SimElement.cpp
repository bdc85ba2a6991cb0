/*
 * Carries calls on an element reference over to the simulated desktop. Each message locks the weak
 * desktop reference, passes the target with this reference's own time-out, and calls
 * waitOutTimeOut before returning the result; once the desktop is gone it fails with
 * invalidUIElement. Reading the pid, comparing, hashing and setting the time-out are settled here
 * without a message.
 */
#include "platform/sim/SimElement.h"

#include <cmath>
#include <functional>

namespace velkor {

Result<int32_t, AXError> SimElement::pid() const {
  // Answered from the reference itself, as the real call does: no message is sent.
  if (target_.systemWide) return fail(AXError::illegalArgument);
  return target_.pid;
}

// Applications are compared by pid and windows by serial alone, and both references must belong to
// the same desktop. The system-wide case is settled first, so that pid and serial play no part in
// it.
bool SimElement::isEqual(const AXElement& other) const {
  auto o = dynamic_cast<const SimElement*>(&other);
  if (!o) return false;
  if (desktop_.lock() != o->desktop_.lock()) return false;
  const auto &a = target_, &b = o->target_;
  if (a.systemWide || b.systemWide) return a.systemWide == b.systemWide;
  if (a.application != b.application) return false;
  return a.application ? a.pid == b.pid : a.windowSerial == b.windowSerial;
}

// Uses the same fields as isEqual, so equal references hash alike. The desktop is left out:
// references from two desktops may share a hash yet compare unequal.
size_t SimElement::hashValue() const {
  if (target_.systemWide) return 0x5157;
  if (target_.application) return std::hash<int64_t>{}(target_.pid) ^ 0xA99;
  return std::hash<uint64_t>{}(target_.windowSerial);
}

Result<AXValue, AXError> SimElement::copyAttribute(const std::string& name) const {
  auto d = desktop_.lock();
  if (!d) return fail(AXError::invalidUIElement);
  auto result = d->copyAttribute(target_, timeout_.load(), name);
  d->waitOutTimeOut();
  return result;
}

AXError SimElement::setAttribute(const std::string& name, const AXValue& value) {
  auto d = desktop_.lock();
  if (!d) return AXError::invalidUIElement;
  auto result = d->setAttribute(target_, timeout_.load(), name, value);
  d->waitOutTimeOut();
  return result;
}

AXError SimElement::performAction(const std::string& name) {
  auto d = desktop_.lock();
  if (!d) return AXError::invalidUIElement;
  auto result = d->performAction(target_, timeout_.load(), name);
  d->waitOutTimeOut();
  return result;
}

AXError SimElement::setMessagingTimeout(float seconds) {
  // The negated comparison also turns NaN away; zero, the initial value, is accepted.
  if (!(seconds >= 0) || !std::isfinite(seconds)) return AXError::illegalArgument;
  timeout_.store(seconds);
  return AXError::success;
}

Result<std::vector<std::string>, AXError> SimElement::attributeNames() const {
  auto d = desktop_.lock();
  if (!d) return fail(AXError::invalidUIElement);
  auto result = d->names(target_, timeout_.load(), false);
  d->waitOutTimeOut();
  return result;
}

Result<std::vector<std::string>, AXError> SimElement::actionNames() const {
  auto d = desktop_.lock();
  if (!d) return fail(AXError::invalidUIElement);
  auto result = d->names(target_, timeout_.load(), true);
  d->waitOutTimeOut();
  return result;
}

}  // namespace velkor
