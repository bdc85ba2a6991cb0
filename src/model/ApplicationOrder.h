#pragma once
// Running applications in switcher order. The controller supplies what lives
// with it (the pinned list of the application filters, the recency list and
// the Dock's preference domain) as plain values.
#include <string>
#include <string_view>
#include <vector>

#include "model/RecentApplicationKey.h"
#include "model/SwitcherAppOrder.h"
#include "platform/Preferences.h"
#include "platform/RunningApplication.h"

namespace velkor {

struct ApplicationOrderInputs {
  std::vector<std::string> pinned;           // bundle identifiers, the user's order
  std::vector<RecentApplicationKey> recent;  // newest first
  const Preferences* dock = nullptr;         // the Dock's domain; null when there is none
  std::string locale;                        // for name comparison; empty = root order
};

// The record ordering works on; `front` marks the frontmost application.
SwitcherAppOrder switcherAppOrder(const RunningApplicationRef& app, const RunningApplicationRef& front);

// The same applications, each once, in switcher order. The Dock's preferences
// are read only for the "dock" order.
std::vector<RunningApplicationRef> orderedApplications(const std::vector<RunningApplicationRef>& apps,
                                                       const RunningApplicationRef& front, const std::string& sortOrder,
                                                       const ApplicationOrderInputs& inputs);

}  // namespace velkor
