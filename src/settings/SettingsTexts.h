/*
 * Builds the messages for switcher profiles that fail a check. Most take the profile's id and put
 * it unchanged into a fixed sentence, so the id should be known and not empty by then; the
 * exceptions are the message by position and the two constants.
 */
#pragma once
// User-visible texts of the settings area.
#include <cstddef>
#include <string>

namespace velkor::SettingsTexts {

// Names the profile by position, because the id itself may be what is missing. The number is
// printed as passed: 2 gives "Profile 2 needs an id, ...", so the caller decides whether counting
// starts at 0 or 1.
inline std::string profileNeedsBasics(std::size_t position) {
  return "Profile " + std::to_string(position) + " needs an id, modifiers, and a valid layout";
}
inline std::string profileInvalidModifier(const std::string& id) {
  return "Profile " + id + " has an invalid or repeated modifier";
}
inline std::string profileInvalidTriggerKey(const std::string& id) {
  return "Profile " + id + " has an invalid trigger key";
}
inline std::string profileInvalidAppExclusions(const std::string& id) {
  return "Profile " + id + " has an invalid app exclusion list";
}
inline std::string profileInvalidWindowListExclusions(const std::string& id) {
  return "Profile " + id + " has an invalid window-list exclusion list";
}
inline std::string profileInvalidWindowFilter(const std::string& id) {
  return "Profile " + id + " has an invalid window filter";
}
inline std::string profileInvalidSortOrder(const std::string& id) {
  return "Profile " + id + " has an invalid sort order";
}
inline std::string profileInvalidAppScope(const std::string& id) {
  return "Profile " + id + " has an invalid app scope";
}
inline std::string profileInvalidWindowOrder(const std::string& id) {
  return "Profile " + id + " has an invalid window order";
}
inline std::string profileInvalidSearchOnOpen(const std::string& id) {
  return "Profile " + id + " has an invalid search-on-open setting";
}
inline std::string profileInvalidTitleSorting(const std::string& id) {
  return "Profile " + id + " has an invalid title sorting setting";
}
inline std::string profileInvalidWindowRecency(const std::string& id) {
  return "Profile " + id + " has an invalid window recency setting";
}
// Concerns two settings that clash with each other, not one bad value.
inline std::string profileSortsByBoth(const std::string& id) {
  return "Profile " + id + " cannot sort windows by both title and recency";
}
// One text covers both a repeated id and a repeated shortcut.
inline std::string profileDuplicate(const std::string& id) {
  return "Profile " + id + " has a duplicate id or shortcut";
}
// A constant, since without a list there is no profile to name.
inline constexpr const char* profilesNotAList = "Profiles must be a list of profile objects";
// The modifier names a profile takes, with the keys they stand for here.
inline constexpr const char* modifierNames =
    "a profile\u2019s modifiers are \"command\" (Alt), \"option\" (Super), \"control\" and \"shift\"";

}  // namespace velkor::SettingsTexts
