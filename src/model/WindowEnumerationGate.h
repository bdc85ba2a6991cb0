#pragma once
// Cancellation tokens of background window work: the foundation gate (a lock
// and a flag that only goes from false to true) under the names the window
// code uses.
#include <memory>

#include "foundation/Gate.h"

namespace velkor {

// The token of one session's (or one menu fill's) window enumeration.
class WindowEnumerationGate final : public Gate {};
using WindowEnumerationGateRef = std::shared_ptr<WindowEnumerationGate>;

// The token of one activation, window action or Space move.
class WindowActivationGate final : public Gate {};
using WindowActivationGateRef = std::shared_ptr<WindowActivationGate>;

}  // namespace velkor
