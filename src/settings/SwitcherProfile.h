#pragma once
// One switcher shortcut and the options of the session it opens.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velkor {

struct SwitcherProfile {
  std::string id;                      // untrimmed, exactly as stored
  uint64_t modifiers = 0;              // union of command, option, control, shift masks
  int64_t key = 0;                     // virtual key code of the trigger key
  std::string layout;                  // "default", "apps", "appsOnly", "windows", "grid", "sidebar"
  std::set<std::string> disabledApps;  // frontmost apps in front of which the shortcut is left alone
  std::string windowFilter = "all";
  std::set<std::string> excludedApps;  // apps whose windows the session leaves out
  std::string sortOrder = "recent";
  std::string appScope = "all";
  std::string windowOrder = "recent";
  bool searchOnOpen = false;
  bool sortWindowTitles = false;
  bool sortRecentWindows = false;

  friend bool operator==(const SwitcherProfile&, const SwitcherProfile&) = default;
};

struct SwitcherProfileMatch {
  SwitcherProfile profile;
  bool reverse = false;  // matched with an extra shift: the session moves backwards
  friend bool operator==(const SwitcherProfileMatch&, const SwitcherProfileMatch&) = default;
};

struct SwitcherProfileParseResult {
  std::vector<SwitcherProfile> profiles;  // in definition order
  std::vector<std::string> errors;        // in the order they arose
  friend bool operator==(const SwitcherProfileParseResult&, const SwitcherProfileParseResult&) = default;
};

}  // namespace velkor
