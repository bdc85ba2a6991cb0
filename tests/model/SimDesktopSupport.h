#pragma once
// Simulated desktops for the model's tests: a one-display base scenario that a
// test completes with its own applications, windows and faults.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/Clock.h"
#include "platform/sim/SimDesktop.h"

namespace velkor::testing {

// Keys of `scenario` replace those of the base (one display, Space 1 shown).
std::shared_ptr<SimDesktop> simDesktop(const VirtualClock& clock, const nlohmann::json& scenario);

// The element an "AXWindows" read would hand out for the window.
AXElementRef windowOf(SimDesktop& desktop, uint32_t id);

}  // namespace velkor::testing
