#pragma once
// The order of the Dock's application tiles, read from the Dock's preferences.
// A desktop without a Dock supplies no domain; the list is then the file
// manager alone, as for unreadable preferences.
#include <optional>
#include <string>
#include <vector>

#include "platform/Preferences.h"

namespace velkor::DockAppOrder {

inline constexpr const char* domain = "com.apple.dock";
inline constexpr const char* finderBundle = "com.apple.finder";

// Reads "persistent-apps", "recent-apps" and "show-recents" anew on every call.
// `dock` is the Dock's preference domain; null when there is none.
std::vector<std::string> current(const Preferences* dock);

// The file manager first, then the tiles' bundle identifiers without repeats:
// persistent tiles, then (when includeRecent) recent tiles. Values of any other
// shape contribute nothing.
std::vector<std::string> identifiers(const std::optional<PreferenceValue>& persistent,
                                     const std::optional<PreferenceValue>& recent, bool includeRecent);

}  // namespace velkor::DockAppOrder
