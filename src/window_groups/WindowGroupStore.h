#pragma once
// The one user default that holds every window group, "savedWindowGroups": a
// dictionary from group name to a list of records whose keys and values are
// all strings. Reading is all-or-nothing; writing always writes the whole
// dictionary back after re-reading it. Main thread.
#include <string>
#include <variant>

#include "platform/Preferences.h"
#include "window_groups/WindowGroupRecord.h"

namespace velkor::WindowGroupStore {

inline constexpr const char* key = "savedWindowGroups";

// What the stored value is: absent, readable groups, or present but unreadable.
struct Absent {
  friend bool operator==(const Absent&, const Absent&) = default;
};
struct Unreadable {
  friend bool operator==(const Unreadable&, const Unreadable&) = default;
};
using Stored = std::variant<Absent, WindowGroupsMap, Unreadable>;

// The conversion of a stored value, without the store.
Stored decode(const std::optional<PreferenceValue>& value);
PreferenceValue encode(const WindowGroupsMap& groups);

Stored read(const Preferences& preferences);
// The groups; empty when absent or unreadable.
WindowGroupsMap savedWindowGroups(const Preferences& preferences);

// Same length, and records at each position with the same keys and values.
bool equal(const WindowGroupRecords& a, const WindowGroupRecords& b);

// Writes every group back with one set call; says whether it was stored.
PreferencesWrite writeAll(Preferences& preferences, const WindowGroupsMap& groups);

}  // namespace velkor::WindowGroupStore
