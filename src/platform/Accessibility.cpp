/*
 * Turns raw desktop error codes into AXError values by searching one table, and AXError values
 * into fixed text through a switch.
 */
#include "platform/Accessibility.h"

namespace velkor {

namespace {
// An enumerator missing here still compiles, but axErrorFromCode would then turn its code into
// failure.
constexpr AXError kAll[] = {
    AXError::success,
    AXError::failure,
    AXError::illegalArgument,
    AXError::invalidUIElement,
    AXError::invalidUIElementObserver,
    AXError::cannotComplete,
    AXError::attributeUnsupported,
    AXError::actionUnsupported,
    AXError::notImplemented,
    AXError::apiDisabled,
    AXError::noValue,
    AXError::notEnoughPrecision,
};
}  // namespace

const char* axErrorName(AXError e) {
  switch (e) {
    case AXError::success: return "success";
    case AXError::failure: return "failure";
    case AXError::illegalArgument: return "illegalArgument";
    case AXError::invalidUIElement: return "invalidUIElement";
    case AXError::invalidUIElementObserver: return "invalidUIElementObserver";
    case AXError::cannotComplete: return "cannotComplete";
    case AXError::attributeUnsupported: return "attributeUnsupported";
    case AXError::actionUnsupported: return "actionUnsupported";
    case AXError::notImplemented: return "notImplemented";
    case AXError::apiDisabled: return "apiDisabled";
    case AXError::noValue: return "noValue";
    case AXError::notEnoughPrecision: return "notEnoughPrecision";
  }
  // Reached only by a value cast from a number without an enumerator, such as -25207.
  return "unknown";
}

// The comparison is made in 64 bits, so an oversized value cannot wrap onto a known code: -25204
// gives cannotComplete, -25207 falls through.
AXError axErrorFromCode(int64_t value) {
  for (AXError e : kAll)
    if (code(e) == value) return e;
  // Callers cannot tell this from a real -25200.
  return AXError::failure;
}

}  // namespace velkor
