/*
 * Checks, with tables of cases, when a typed character may open the switcher straight into search,
 * what profile that opening uses, and when its modifier still counts as held. A modifier name is
 * resolved to a general flag and, for sided names, to a pair of device bits. Request combines
 * these with the settings, the text and the front app, and returns a changed profile with the
 * text, or nothing. The held check afterwards is looser than the check made by request.
 */
#include "search/FastSearch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velkor {
namespace {

// The fields of a switcher profile that fast search reads or sets, and some it must keep.
struct Profile {
  std::string id;
  EventFlags modifiers = 0;
  int64_t key = 0;
  std::string layout;
  std::set<std::string> disabledApps;
  std::string windowFilter = "all";
  std::set<std::string> excludedApps;
  bool searchOnOpen = false;
  // Comparing every field lets a test notice a change to a setting that fast search should leave
  // alone.
  friend bool operator==(const Profile&, const Profile&) = default;
};

// Each flag is a separate bit, so a case can combine them freely. A sided key adds a low device
// bit: the left option key gives 0x80000 | 0x20 = 0x80020.
constexpr EventFlags kFn = 0x800000;
constexpr EventFlags kCommand = 0x100000;
constexpr EventFlags kOption = 0x80000;
constexpr EventFlags kControl = 0x40000;
constexpr EventFlags kShift = 0x20000;
constexpr EventFlags kCapsLock = 0x10000;

TEST(FastSearch, ModifierNames) {
  struct Case {
    const char* name;
    std::optional<EventFlags> mask;
    // The named side's own bit comes first and the opposite side's second, so leftOption has 0x20,
    // 0x40 and rightOption has them swapped. Names without a side have no pair.
    std::optional<FastSearch::SideMasks> sides;
  };
  // Names match exactly, case included: "Option" resolves to nothing while "option" does. Shift is
  // a real key but not a choice here, so it is refused like an unknown name.
  const Case cases[] = {
      {"fn", kFn, std::nullopt},
      {"option", kOption, std::nullopt},
      {"leftOption", kOption, FastSearch::SideMasks{0x20, 0x40}},
      {"rightOption", kOption, FastSearch::SideMasks{0x40, 0x20}},
      {"control", kControl, std::nullopt},
      {"leftControl", kControl, FastSearch::SideMasks{0x1, 0x2000}},
      {"rightControl", kControl, FastSearch::SideMasks{0x2000, 0x1}},
      {"command", kCommand, std::nullopt},
      {"leftCommand", kCommand, FastSearch::SideMasks{0x8, 0x10}},
      {"rightCommand", kCommand, FastSearch::SideMasks{0x10, 0x8}},
      {"Option", std::nullopt, std::nullopt},
      {"shift", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FastSearch::modifier(c.name), c.mask) << c.name;
    EXPECT_EQ(FastSearch::sideMasks(c.name), c.sides) << c.name;
  }
}

TEST(FastSearch, Requests) {
  // Only disabledApps can block a request by front app. This profile has an entry in excludedApps
  // but none in disabledApps, and is accepted even when the front app is unknown.
  const Profile profile{"grid", 0x100000, 48, "grid", {}, "currentSpace", {"com.example.hidden"}, false};
  Profile withExclusion = profile;
  withExclusion.disabledApps = {"com.example.game"};
  const std::optional<std::string> front = "com.example.editor";
  struct Case {
    const char* what;
    bool enabled;
    bool searchAvailable;
    std::optional<Profile> profile;
    std::string modifier;
    EventFlags flags;
    std::string text;
    std::optional<std::string> frontApp;
    bool accepted;
  };
  // Apart from shift and caps lock, the held modifiers must be exactly the chosen one. A sided
  // name also needs its own bit set and the opposite one clear: 0x80060 has both option bits, so
  // it fails for leftOption and rightOption but passes for plain option. The text must be a single
  // letter or digit as a reader sees it, of at most 16 bytes; "a" with eight two-byte accents is 1
  // + 16 = 17 bytes and is refused. With disabled apps listed, an unknown front app is refused
  // too, since it can't be ruled out.
  const Case cases[] = {
      {"fn + a", true, true, profile, "fn", kFn, "a", front, true},
      {"shift and caps lock are ignored", true, true, profile, "fn", kFn | kShift | kCapsLock, "a", front, true},
      {"fn + command refuses", true, true, profile, "fn", kFn | kCommand, "a", front, false},
      {"modifier not held", true, true, profile, "fn", kShift, "a", front, false},
      {"switched off", false, true, profile, "fn", kFn, "a", front, false},
      {"search unavailable", true, false, profile, "fn", kFn, "a", front, false},
      {"no profile", true, true, std::nullopt, "fn", kFn, "a", front, false},
      {"unknown modifier name", true, true, profile, "hyper", kFn, "a", front, false},
      {"name in another case", true, true, profile, "Option", kOption, "a", front, false},
      {"leftCommand with the left key", true, true, profile, "leftCommand", kCommand | 0x8, "a", front, true},
      {"leftCommand with the right key", true, true, profile, "leftCommand", kCommand | 0x10, "a", front, false},
      {"rightCommand with the right key", true, true, profile, "rightCommand", kCommand | 0x10, "a", front, true},
      {"leftOption with both sides", true, true, profile, "leftOption", kOption | 0x20 | 0x40, "a", front, false},
      {"rightOption with both sides", true, true, profile, "rightOption", kOption | 0x20 | 0x40, "a", front, false},
      {"option with both sides", true, true, profile, "option", kOption | 0x20 | 0x40, "a", front, true},
      {"leftControl without its device bit", true, true, profile, "leftControl", kControl, "a", front, false},
      {"rightControl", true, true, profile, "rightControl", kControl | 0x2000, "a", front, true},
      {"two characters", true, true, profile, "fn", kFn, "ab", front, false},
      {"empty text", true, true, profile, "fn", kFn, "", front, false},
      {"punctuation", true, true, profile, "fn", kFn, "!", front, false},
      {"space", true, true, profile, "fn", kFn, " ", front, false},
      {"control character", true, true, profile, "fn", kFn, "\t", front, false},
      {"symbol", true, true, profile, "fn", kFn, "€", front, false},
      {"keycap digit", true, true, profile, "fn", kFn, "7\uFE0F\u20E3", front, false},
      {"keycap digit without the variation selector", true, true, profile, "fn", kFn, "7\u20E3", front, false},
      {"é", true, true, profile, "fn", kFn, "é", front, true},
      {"e with a combining accent", true, true, profile, "fn", kFn, "e\u0301", front, true},
      {"ß", true, true, profile, "fn", kFn, "ß", front, true},
      {"Ж", true, true, profile, "fn", kFn, "Ж", front, true},
      {"7", true, true, profile, "fn", kFn, "7", front, true},
      {"Arabic-Indic digit", true, true, profile, "fn", kFn, "٣", front, true},
      {"one character over 16 bytes", true, true, profile, "fn", kFn,
       "a\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301", front, false},
      {"front app on the disabled list", true, true, withExclusion, "fn", kFn, "a", "com.example.game", false},
      {"front app not on the disabled list", true, true, withExclusion, "fn", kFn, "a", front, true},
      {"no front app, profile with disabled apps", true, true, withExclusion, "fn", kFn, "a", std::nullopt, false},
      {"no front app, profile without disabled apps", true, true, profile, "fn", kFn, "a", std::nullopt, true},
  };
  for (const Case& c : cases) {
    auto result = FastSearch::request(c.enabled, c.searchAvailable, c.profile, c.modifier, c.flags, c.text, c.frontApp);
    ASSERT_EQ(result.has_value(), c.accepted) << c.what;
    // The text comes back exactly as typed: "e" with a combining accent is not composed into one
    // code point.
    if (result) EXPECT_EQ(result->second, c.text) << c.what;
  }
}

TEST(FastSearch, TheOpenedProfileCarriesTheFastSearchTrigger) {
  const Profile profile{"grid", 0x100000, 48, "grid", {"com.example.game"}, "currentSpace", {"com.example.hidden"},
                        false};
  // The flags carry the right option bit and shift besides the option flag, to show that neither
  // reaches the opened profile.
  auto result = FastSearch::request(true, true, std::optional<Profile>(profile), "rightOption", kOption | 0x40 | kShift,
                                    "x", std::optional<std::string>("com.example.editor"));
  ASSERT_TRUE(result);
  // Starting from a copy means that every field not changed below must come through untouched, the
  // disabled and excluded apps included.
  Profile expected = profile;
  // The profile's own 0x100000 gives way to the general option flag alone, without the 0x40 side
  // bit.
  expected.modifiers = kOption;
  // The profile's key 48 is replaced by -1, so the opened session doesn't keep the profile's usual
  // trigger key.
  expected.key = -1;
  expected.searchOnOpen = true;
  EXPECT_EQ(result->first, expected);
  EXPECT_EQ(result->second, "x");
}

TEST(FastSearch, ModifierStillHeld) {
  struct Case {
    const char* name;
    EventFlags flags;
    bool held;
  };
  // Once open, only the loss of the chosen key matters. For leftOption, pressing the right key as
  // well (0x80060) still counts as held, though request would refuse it. Both the general flag and
  // the side bit are needed: 0x20 alone is not held, nor is the option flag with only 0x40. An
  // unknown name is never held, even with every bit set.
  const Case cases[] = {
      {"fn", kFn, true},
      {"fn", kFn | kCommand | kShift, true},  // other modifiers may join once the session is open
      {"fn", kShift, false},
      {"leftOption", kOption | 0x20, true},
      {"leftOption", kOption | 0x20 | 0x40, true},
      {"leftOption", kOption | 0x40, false},
      {"leftOption", 0x20, false},
      {"command", kCommand | 0x10, true},
      {"bogus", ~EventFlags{0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(FastSearch::modifierHeld(c.name, c.flags), c.held) << c.name << " " << c.flags;
}

}  // namespace
}  // namespace velkor
