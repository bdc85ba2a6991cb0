#pragma once
// Fast search: with no session open, a configured modifier held with one typed
// letter or digit opens the switcher in search mode. Pure decisions only.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velkor {

// Event-flag masks as the key events carry them.
using EventFlags = uint64_t;

// What fast search needs of a switcher profile (the settings' profile record
// fits): it copies the profile and sets the trigger fields.
template <typename P>
concept FastSearchProfile = std::copyable<P> && requires(P p, const std::string& app) {
  p.modifiers = EventFlags{};
  p.key = int64_t{};
  p.searchOnOpen = true;
  { p.disabledApps.empty() } -> std::convertible_to<bool>;
  { p.disabledApps.contains(app) } -> std::convertible_to<bool>;
};

namespace FastSearch {

inline constexpr EventFlags kSecondaryFn = 0x800000;
inline constexpr EventFlags kCommand = 0x100000;
inline constexpr EventFlags kAlternate = 0x80000;
inline constexpr EventFlags kControl = 0x40000;
// Only these decide which modifier is held; shift, caps lock and the rest don't count.
inline constexpr EventFlags kDecidingModifiers = kSecondaryFn | kCommand | kAlternate | kControl;

struct SideMasks {
  EventFlags required = 0;  // this side's device bit, must be set
  EventFlags other = 0;     // the other side's device bit, must be clear
  friend bool operator==(const SideMasks&, const SideMasks&) = default;
};

// Names compare exactly: "fn", "option", "control", "command" and their
// "left"/"right" forms.
std::optional<EventFlags> modifier(std::string_view name);
std::optional<SideMasks> sideMasks(std::string_view name);

// The modifier of the flags is exactly the named one, on the named side.
bool modifierMatches(std::string_view name, EventFlags flags);
// One user-perceived character of at most 16 bytes, all letters, marks or
// numbers, and no keycap sequence.
bool acceptsText(std::string_view text);
// While a fast-search session is open: the named modifier is still down.
bool modifierHeld(std::string_view name, EventFlags flags);

template <FastSearchProfile Profile>
std::optional<std::pair<Profile, std::string>> request(bool enabled, bool searchAvailable,
                                                       const std::optional<Profile>& profile, std::string_view modifier,
                                                       EventFlags flags, std::string_view text,
                                                       const std::optional<std::string>& frontApp) {
  if (!enabled || !searchAvailable || !profile) return std::nullopt;
  auto mask = FastSearch::modifier(modifier);
  if (!mask || !modifierMatches(modifier, flags) || !acceptsText(text)) return std::nullopt;
  if (frontApp ? profile->disabledApps.contains(*frontApp) : !profile->disabledApps.empty()) return std::nullopt;
  Profile opened = *profile;
  opened.modifiers = *mask;
  opened.key = -1;  // no trigger key
  opened.searchOnOpen = true;
  return std::pair<Profile, std::string>{std::move(opened), std::string(text)};
}

}  // namespace FastSearch
}  // namespace velkor
