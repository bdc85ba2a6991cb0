/*
 * Asks Accessibility for an element's window number and turns a null element, a failure or zero
 * into nullopt.
 */
#include "spaces/SpaceWindowIdentity.h"

namespace velkor::SpaceWindowIdentity {

bool isAvailable(const Accessibility& accessibility) { return accessibility.windowNumberFunctionAvailable(); }

std::optional<uint32_t> resolve(const Accessibility& accessibility, const AXElementRef& element) {
  if (!element || !accessibility.windowNumberFunctionAvailable()) return std::nullopt;
  auto number = accessibility.windowNumber(element);
  // ok() is tested first, so a failed result is never dereferenced.
  if (!number.ok() || *number == 0) return std::nullopt;
  return *number;
}

}  // namespace velkor::SpaceWindowIdentity
