/*
 * Converts between stored profile definitions and SwitcherProfile values, and decides which
 * profile a key press or scroll gesture opens. Each definition is examined alone and stops at its
 * first fault; parseDetailed then drops those that clash with one another and records the fate of
 * each input by index. The feature settings are first brought into the same definition form, so
 * they pass the same checks. Matching works on the parsed profiles and relies on their shortcuts
 * being unique. There is no state besides constant tables.
 */
#include "settings/SwitcherProfiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <variant>

#include "foundation/Text.h"
#include "platform/InputEventSource.h"
#include "settings/SettingsTexts.h"
#include "settings/ShortcutKey.h"

namespace velkor::SwitcherProfiles {

namespace {

constexpr std::array<const char*, 6> kLayouts = {"default", "apps", "appsOnly", "windows", "grid", "sidebar"};
constexpr std::array<const char*, 6> kWindowFilters = {"all",      "minimized",   "visible", "currentDisplay",
                                                       "onScreen", "currentSpace"};
constexpr std::array<const char*, 3> kSortOrders = {"recent", "alphabetical", "dock"};
constexpr std::array<const char*, 2> kAppScopes = {"all", "frontmost"};
constexpr std::array<const char*, 2> kWindowOrders = {"recent", "visibleFirst"};

// Definition order of the names written back; also the modifier bits that exist.
constexpr std::array<std::pair<const char*, uint64_t>, 4> kModifierNames = {{
    {"command", eventflag::command},
    {"option", eventflag::option},
    {"control", eventflag::control},
    {"shift", eventflag::shift},
}};

// Compares whole strings with case, so "Grid" is not accepted as the layout "grid", whereas
// modifier and key names are lowercased before their lookup.
template <std::size_t N>
bool oneOf(const std::string& value, const std::array<const char*, N>& allowed) {
  return std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return value == a; });
}

using Array = PreferenceValue::Array;

// The pointer leads into the caller's dictionary and lasts only as long as that entry does.
const PreferenceValue* member(const SwitcherProfileDefinition& d, const char* key) {
  auto it = d.find(key);
  return it == d.end() ? nullptr : &it->second;
}

// Absent and wrongly typed both give null here. Where the two must be told apart, as in option(),
// the caller also looks at the value itself.
const std::string* string(const PreferenceValue* v) { return v ? v->getIf<std::string>() : nullptr; }

// An empty list passes, which suits the app exclusions; examine() rejects empty modifiers with a
// separate test.
bool isStringList(const PreferenceValue& v) {
  auto list = v.getIf<Array>();
  return list && std::all_of(list->begin(), list->end(),
                             [](const PreferenceValue& e) { return e.getIf<std::string>() != nullptr; });
}

// The value must have passed isStringList before, as the pointers are dereferenced unchecked. An
// absent value gives an empty set, and repeated names collapse into one.
std::set<std::string> stringSet(const PreferenceValue* v) {
  std::set<std::string> out;
  if (!v) return out;
  for (const auto& e : *v->getIf<Array>()) out.insert(*e.getIf<std::string>());
  return out;
}

// An optional string option: a present value must be a string; the value (or
// the default) must be one of the allowed ones.
template <std::size_t N>
std::optional<std::string> option(const SwitcherProfileDefinition& d, const char* key, const char* fallback,
                                  const std::array<const char*, N>& allowed) {
  const PreferenceValue* v = member(d, key);
  // Without this test a number stored under the key would reach the dereference below as a null
  // string.
  if (v && !string(v)) return std::nullopt;
  std::string value = v ? *string(v) : fallback;
  if (!oneOf(value, allowed)) return std::nullopt;
  return value;
}

// An optional Boolean: absent is false, anything but a real Boolean is refused.
std::optional<bool> flag(const SwitcherProfileDefinition& d, const char* key) {
  const PreferenceValue* v = member(d, key);
  if (!v) return false;
  if (auto b = v->getIf<bool>()) return *b;
  return std::nullopt;
}

std::optional<int64_t> triggerKey(const SwitcherProfileDefinition& d) {
  // A stored Boolean is a number object too: it claims the decision and fails it.
  const PreferenceValue* keyCode = member(d, "keyCode");
  // Failing here, rather than moving on, means that a Boolean "keyCode" refuses the definition
  // even when a valid "key" name stands beside it. A "keyCode" of another type, such as a string,
  // is passed over and the name decides.
  if (keyCode && keyCode->getIf<bool>()) return std::nullopt;
  if (auto integer = keyCode ? keyCode->getIf<int64_t>() : nullptr) {
    // Codes run from 0 to 127 with 54 to 63 left out: 53 and 64 pass, 54 and 128 do not. The
    // branch for real numbers below has to keep the same limits.
    if (*integer < 0 || *integer > 127 || (*integer >= 54 && *integer <= 63)) return std::nullopt;
    return *integer;
  }
  if (auto real = keyCode ? keyCode->getIf<double>() : nullptr) {
    // Integer part within range, and no fraction.
    if (!std::isfinite(*real) || *real <= -1.0 || *real >= 128.0) return std::nullopt;
    // The cast comes after the range test because converting a double that does not fit into
    // int64_t is undefined. 48.0 gives 48; 48.5 truncates to 48 and fails the comparison below;
    // -0.5 passes the range as 0 and fails there too.
    auto integer = static_cast<int64_t>(std::trunc(*real));
    if (integer >= 54 && integer <= 63) return std::nullopt;
    if (*real != static_cast<double>(integer)) return std::nullopt;
    return integer;
  }
  const std::string* name = string(member(d, "key"));
  if (!name) return std::nullopt;
  const auto& table = ShortcutKey::codes();
  auto it = table.find(Text::lowercase(*name));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Examines one definition; the profile, or the one message of the first failed check.
std::variant<SwitcherProfile, std::string> examine(const SwitcherProfileDefinition& d, std::size_t position) {
  // `position` counts from 1 and serves only the first message, where there may be no usable id to
  // name the definition by; later messages use the id.
  const std::string* idValue = string(member(d, "id"));
  const PreferenceValue* modifiersValue = member(d, "modifiers");
  const std::string* layoutValue = string(member(d, "layout"));
  // The order of the operands matters: isStringList has to hold before the array is dereferenced
  // to see whether it is empty. Trimming only tests the id for being blank; it is stored as
  // written, so "a" and " a" are different ids.
  bool basics = idValue && !Text::trimmedWhitespaceAndNewlines(*idValue).empty() && modifiersValue &&
                isStringList(*modifiersValue) && !modifiersValue->getIf<Array>()->empty() && layoutValue &&
                oneOf(*layoutValue, kLayouts);
  if (!basics) return SettingsTexts::profileNeedsBasics(position);

  SwitcherProfile p;
  p.id = *idValue;
  p.layout = *layoutValue;
  const std::string& id = p.id;

  for (const auto& name : *modifiersValue->getIf<Array>()) {
    auto bit = modifier(*name.getIf<std::string>());
    // Aliases map to the same bit, so "cmd" next to "command" is refused as a repetition just like
    // "shift" given twice.
    if (!bit || (p.modifiers & *bit)) return SettingsTexts::profileInvalidModifier(id);
    p.modifiers |= *bit;
  }

  auto key = triggerKey(d);
  if (!key) return SettingsTexts::profileInvalidTriggerKey(id);
  p.key = *key;

  const PreferenceValue* disabled = member(d, "disabledApps");
  if (disabled && !isStringList(*disabled)) return SettingsTexts::profileInvalidAppExclusions(id);
  const PreferenceValue* excluded = member(d, "excludedApps");
  if (excluded && !isStringList(*excluded)) return SettingsTexts::profileInvalidWindowListExclusions(id);
  p.disabledApps = stringSet(disabled);
  p.excludedApps = stringSet(excluded);

  auto windowFilter = option(d, "windowFilter", "all", kWindowFilters);
  if (!windowFilter) return SettingsTexts::profileInvalidWindowFilter(id);
  auto sortOrder = option(d, "sortOrder", "recent", kSortOrders);
  if (!sortOrder) return SettingsTexts::profileInvalidSortOrder(id);
  auto appScope = option(d, "appScope", "all", kAppScopes);
  if (!appScope) return SettingsTexts::profileInvalidAppScope(id);
  auto windowOrder = option(d, "windowOrder", "recent", kWindowOrders);
  if (!windowOrder) return SettingsTexts::profileInvalidWindowOrder(id);
  p.windowFilter = *windowFilter;
  p.sortOrder = *sortOrder;
  p.appScope = *appScope;
  p.windowOrder = *windowOrder;

  auto searchOnOpen = flag(d, "searchOnOpen");
  if (!searchOnOpen) return SettingsTexts::profileInvalidSearchOnOpen(id);
  auto sortTitles = flag(d, "sortWindowTitles");
  if (!sortTitles) return SettingsTexts::profileInvalidTitleSorting(id);
  auto sortRecent = flag(d, "sortRecentWindows");
  if (!sortRecent) return SettingsTexts::profileInvalidWindowRecency(id);
  // Each flag is valid alone, so the conflict can be seen only after both have been read.
  if (*sortTitles && *sortRecent) return SettingsTexts::profileSortsByBoth(id);
  p.searchOnOpen = *searchOnOpen;
  p.sortWindowTitles = *sortTitles;
  p.sortRecentWindows = *sortRecent;
  return p;
}

// The colon keeps the two numbers apart: modifiers 1 with key 12 gives "1:12", and 11 with 2 gives
// "11:2". Without it both would read "112" and count as a clash.
std::string shortcutText(const SwitcherProfile& p) { return std::to_string(p.modifiers) + ":" + std::to_string(p.key); }

// The frontmost application may veto a candidate.
bool allowedInFront(const SwitcherProfile& p, const std::optional<std::string>& app) {
  // When the frontmost application is unknown, a profile with any exclusions is refused, since the
  // application might be one of them; a profile without exclusions is allowed.
  if (app) return !p.disabledApps.count(*app);
  return p.disabledApps.empty();
}

Array stringArray(const std::set<std::string>& values) {
  // std::set iterates in ascending byte order, which is the stored order.
  return Array(values.begin(), values.end());
}

std::vector<SwitcherProfileDefinition> asDefinitions(const Array& list) {
  std::vector<SwitcherProfileDefinition> out;
  out.reserve(list.size());
  // Each element must already be known to be a dictionary; definitions() checks that before it
  // calls this.
  for (const auto& e : list) out.push_back(*e.getIf<PreferenceValue::Dictionary>());
  return out;
}

}  // namespace

// Works in two passes, because a clash can be judged only once all valid profiles are known.
// Definitions that failed their examination take no part in the counting, so a broken entry cannot
// push out a good one. The messages of the first pass come before those about duplicates.
SwitcherProfileParseDetail parseDetailed(const std::vector<SwitcherProfileDefinition>& definitions) {
  SwitcherProfileParseDetail detail;
  detail.accepted.assign(definitions.size(), false);
  std::vector<std::pair<SwitcherProfile, std::size_t>> made;  // profile, definition index
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    auto outcome = examine(definitions[i], i + 1);
    if (auto message = std::get_if<std::string>(&outcome)) {
      detail.result.errors.push_back(std::move(*message));
    } else {
      made.emplace_back(std::get<SwitcherProfile>(std::move(outcome)), i);
    }
  }

  std::map<std::string, int> idCount, shortcutCount;
  for (const auto& [p, i] : made) {
    ++idCount[p.id];
    ++shortcutCount[shortcutText(p)];
  }
  // Every member of a clash goes, the first included: which one the user meant is unknowable.
  for (auto& [p, i] : made) {
    // The counts are complete before this loop and do not shrink as profiles drop out. With "x" on
    // Alt+Tab, "x" on Alt+Grave and "y" on Alt+Grave all three go: the first two share an id, the
    // last two a shortcut. Alt+Tab and Alt+Shift+Tab do not clash, as their modifiers differ.
    if (idCount[p.id] > 1 || shortcutCount[shortcutText(p)] > 1) {
      detail.result.errors.push_back(SettingsTexts::profileDuplicate(p.id));
      continue;
    }
    detail.accepted[i] = true;
    // The move has to come last, since the id and shortcut are read above.
    detail.result.profiles.push_back(std::move(p));
  }
  return detail;
}

SwitcherProfileParseResult parse(const std::vector<SwitcherProfileDefinition>& definitions) {
  return parseDetailed(definitions).result;
}

// Knows three shapes of input: no feature gives one profile on command and tab; a "profiles"
// value, valid or not, is used alone and the other keys are ignored; otherwise one or two profiles
// are put together from the single settings.
SwitcherProfileParseResult definitions(const std::optional<PreferenceValue::Dictionary>& feature) {
  if (!feature) {
    return parse({{{"id", "primary"}, {"modifiers", Array{"command"}}, {"key", "tab"}, {"layout", "default"}}});
  }
  const PreferenceValue::Dictionary& f = *feature;
  auto get = [&](const char* key) { return member(f, key); };
  // A value of the wrong type is replaced by the fallback without a message. A string passes
  // through even when it names nothing known, and the parser then reports it.
  auto stringOr = [&](const char* key, const char* fallback) -> PreferenceValue {
    const std::string* v = string(get(key));
    return v ? PreferenceValue(*v) : PreferenceValue(fallback);
  };

  if (const PreferenceValue* profiles = get("profiles")) {
    auto list = profiles->getIf<Array>();
    bool dictionaries = list && std::all_of(list->begin(), list->end(), [](const PreferenceValue& e) {
                          return e.getIf<PreferenceValue::Dictionary>() != nullptr;
                        });
    if (!dictionaries) return {{}, {SettingsTexts::profilesNotAList}};
    return parse(asDefinitions(*list));
  }

  const PreferenceValue* disabledValue = get("disabledApps");
  // Copied without a type check, so that a malformed value is reported by the parser for each
  // profile built from it.
  PreferenceValue disabled = disabledValue ? *disabledValue : PreferenceValue(Array{});
  std::vector<SwitcherProfileDefinition> defs;
  defs.push_back({{"id", "primary"},
                  {"modifiers", Array{stringOr("modifier", "command")}},
                  {"key", stringOr("triggerKey", "tab")},
                  {"layout", "default"},
                  {"disabledApps", disabled}});
  const std::string* secondary = string(get("secondaryModifier"));
  // The secondary profile exists only when its modifier is set. Its key also defaults to tab, so a
  // secondary modifier equal to the primary one, with neither key set, makes the two clash, and no
  // profile is left.
  if (secondary && !secondary->empty()) {
    defs.push_back({{"id", "secondary"},
                    {"modifiers", Array{*secondary}},
                    {"key", stringOr("secondaryTriggerKey", "tab")},
                    {"layout", stringOr("secondaryLayout", "windows")},
                    {"disabledApps", disabled}});
  }
  return parse(defs);
}

// Writes each field out, defaults included, and gives the key as "keyCode", because a code need
// not have a name. Aliases are not preserved: a profile read with "cmd" is written with "command".
SwitcherProfileDefinition definition(const SwitcherProfile& p) {
  Array modifiers;
  for (const auto& [name, bit] : kModifierNames) {
    // Bits outside the table are not written, and a profile without any of the four gets an empty
    // list, which examine() would refuse when read back.
    if (p.modifiers & bit) modifiers.emplace_back(name);
  }
  return {
      {"id", p.id},
      {"modifiers", std::move(modifiers)},
      {"keyCode", p.key},
      {"layout", p.layout},
      {"windowFilter", p.windowFilter},
      {"disabledApps", stringArray(p.disabledApps)},
      {"excludedApps", stringArray(p.excludedApps)},
      {"sortOrder", p.sortOrder},
      {"appScope", p.appScope},
      {"windowOrder", p.windowOrder},
      {"searchOnOpen", p.searchOnOpen},
      {"sortWindowTitles", p.sortWindowTitles},
      {"sortRecentWindows", p.sortRecentWindows},
  };
}

std::optional<uint64_t> modifier(const std::string& name) {
  // "alt" is no name here: the Alt key is "command", and reading it as
  // "option" (Super) would quietly give another shortcut than the one written.
  static const std::map<std::string, uint64_t> table = {
      {"command", eventflag::command}, {"cmd", eventflag::command},  {"option", eventflag::option},
      {"control", eventflag::control}, {"ctrl", eventflag::control}, {"shift", eventflag::shift},
  };
  auto it = table.find(Text::lowercase(name));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Uses the same two rules as match() but leaves out the frontmost application, so true means only
// that a profile has this shortcut; match() may still return nothing. A change to the rules has to
// be made in both.
bool couldMatch(const std::vector<SwitcherProfile>& profiles, uint64_t flags, int64_t key) {
  // Flag bits outside the mask are dropped first, because the comparison is for equality and an
  // extra bit would defeat it.
  const uint64_t m = flags & eventflag::modifierMask;
  for (const auto& p : profiles) {
    if (p.key == key && p.modifiers == m) return true;
  }
  if (!(m & eventflag::shift)) return false;
  for (const auto& p : profiles) {
    if (p.key == key && !(p.modifiers & eventflag::shift) && (p.modifiers | eventflag::shift) == m) return true;
  }
  return false;
}

std::optional<SwitcherProfileMatch> match(const std::vector<SwitcherProfile>& profiles, uint64_t flags, int64_t key,
                                          const std::optional<std::string>& app) {
  const uint64_t m = flags & eventflag::modifierMask;
  const SwitcherProfile* candidate = nullptr;
  bool reverse = false;
  // Exact matches are sought through the whole list before Shift is read as "backwards". With
  // profiles on Alt+Tab and Alt+Shift+Tab, pressing Alt+Shift+Tab therefore opens the second
  // forwards, whatever their order.
  for (const auto& p : profiles) {
    if (p.key == key && p.modifiers == m) {
      candidate = &p;
      break;
    }
  }
  // Only a profile without Shift can be opened backwards: Alt+Shift+Tab finds the one on Alt+Tab,
  // since adding Shift to its modifiers gives exactly the flags pressed.
  if (!candidate && (m & eventflag::shift)) {
    for (const auto& p : profiles) {
      if (p.key == key && !(p.modifiers & eventflag::shift) && (p.modifiers | eventflag::shift) == m) {
        candidate = &p;
        reverse = true;
        break;
      }
    }
  }
  // A vetoed candidate ends the matching: no later profile stands in for it.
  if (!candidate || !allowedInFront(*candidate, app)) return std::nullopt;
  // The profile is copied, so the match stays valid when the list changes.
  return SwitcherProfileMatch{*candidate, reverse};
}

std::optional<SwitcherProfile> scrollGesture(const std::vector<SwitcherProfile>& profiles,
                                             const std::optional<std::string>& modifierName,
                                             const std::optional<std::string>& profileID, uint64_t flags, int64_t delta,
                                             const std::optional<std::string>& app) {
  // Only a delta of zero is refused; its sign does not influence which profile is returned.
  if (delta == 0 || !modifierName) return std::nullopt;
  uint64_t bit = 0;
  // Compared directly and not through modifier(), so "cmd", "Command" and "shift" are not accepted
  // here.
  if (*modifierName == "command")
    bit = eventflag::command;
  else if (*modifierName == "option")
    bit = eventflag::option;
  else if (*modifierName == "control")
    bit = eventflag::control;
  else
    return std::nullopt;
  // The scroll modifier must be the only one held: Alt with Shift does not count as Alt.
  if ((flags & eventflag::modifierMask) != bit || !profileID) return std::nullopt;
  for (const auto& p : profiles) {
    if (p.id == *profileID) {
      // The profile is chosen by id alone, so its exclusions are the one part of its own opening
      // conditions that still applies; its key and modifiers are not consulted.
      if (!allowedInFront(p, app)) return std::nullopt;
      // The session is held by the scroll modifier, not the profile's own.
      SwitcherProfile scrolled = p;
      // Changed on the copy, so the profile in the list keeps its own modifiers for key presses.
      scrolled.modifiers = bit;
      return scrolled;
    }
  }
  return std::nullopt;
}

}  // namespace velkor::SwitcherProfiles
