#pragma once
// The window-server number behind an Accessibility window element. The lookup
// function may be missing on a system; then no element has a number.
#include <cstdint>
#include <optional>

#include "platform/Accessibility.h"

namespace velkor::SpaceWindowIdentity {

// Whether the window-number function exists on this system.
bool isAvailable(const Accessibility& accessibility);

// None when the function is missing, the request fails, or it reports 0.
std::optional<uint32_t> resolve(const Accessibility& accessibility, const AXElementRef& element);

}  // namespace velkor::SpaceWindowIdentity
