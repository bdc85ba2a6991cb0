#pragma once
// Most-recently-used order of windows from a recent-window history (newest
// first). Windows are only reordered, never added or dropped, and a window
// takes a place only when an entry identifies it beyond doubt.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "model/ProcessIdentity.h"
#include "model/RecentWindowEntry.h"
#include "model/WindowItem.h"
#include "platform/Accessibility.h"

namespace velkor {

// The window-server number of a window element; none when it cannot be read.
using WindowNumberLookup = std::function<std::optional<uint32_t>(const AXElementRef&)>;

// One application's window elements. `windowNumber` is asked once per element,
// and only when the history holds an entry of exactly this process.
std::vector<AXElementRef> windowsByRecentUse(const std::vector<AXElementRef>& windows,
                                             const std::optional<ProcessIdentity>& process,
                                             const std::vector<RecentWindowEntry>& history,
                                             const WindowNumberLookup& windowNumber);

// Same, with the numbers from the Accessibility window-number function.
std::vector<AXElementRef> windowsByRecentUse(const std::vector<AXElementRef>& windows,
                                             const std::optional<ProcessIdentity>& process,
                                             const std::vector<RecentWindowEntry>& history,
                                             const Accessibility& accessibility);

// A session's finished rows across applications.
std::vector<WindowItem> windowsAcrossAppsByRecentUse(const std::vector<WindowItem>& rows,
                                                     const std::vector<RecentWindowEntry>& history);

}  // namespace velkor
