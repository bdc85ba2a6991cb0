#pragma once
// One pass over the window server's list, kept as layer-0 records in list order.
#include <optional>
#include <vector>

#include "platform/WindowServer.h"
#include "platform/ScreenWindowSnapshot.h"

namespace velkor {

// None when the list cannot be read or is not an array of dictionaries. Entries
// without a usable owner (1 or more) or outside layer 0 are left out; other
// unreadable fields are kept absent.
std::optional<std::vector<ScreenWindowSnapshot>> screenWindowSnapshot(const WindowServer& server);

// One entry; none when it is dropped.
std::optional<ScreenWindowSnapshot> screenWindowRecord(const WindowListEntry& entry);

}  // namespace velkor
