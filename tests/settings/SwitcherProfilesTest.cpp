/*
 * Runs SwitcherProfiles and the ShortcutKey table on plain values: dictionaries go in, and
 * profiles and error strings come out. The parse tests start from one valid definition and change
 * a field or two, so a message can be tied to the field that caused it. Later tests put the
 * built-in definitions through the same checks, write a profile out and read it back, and match
 * key and scroll events against hand-built profiles. Messages are compared whole, so new wording
 * in the parser has to be repeated here.
 */
#include "settings/SwitcherProfiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/Text.h"
#include "settings/ShortcutKey.h"

namespace velkor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Dict = PreferenceValue::Dictionary;
using Array = PreferenceValue::Array;

// Each modifier is a separate bit, so a combination is built with | and can be compared as one
// number.
constexpr uint64_t kCommand = 0x100000, kOption = 0x80000, kControl = 0x40000, kShift = 0x20000;
// These two bits belong to no shortcut. Tests add them to an event's flags to show that they do
// not disturb the matching.
constexpr uint64_t kCapsLock = 0x10000, kFn = 0x800000;

// A definition that parses without error as it stands, holding just the four required settings.
// The id is the only thing a caller varies, so two calls share command and key 48 and clash; a
// test that needs both profiles must change the modifiers or the key of one.
Dict base(const std::string& id = "p") {
  return {{"id", id}, {"modifiers", Array{"command"}}, {"keyCode", 48}, {"layout", "default"}};
}

// Works on its own copy, so the caller's dictionary stays as it was and calls can be nested.
// insert_or_assign is needed because base() already holds most of the keys, and emplace would
// leave the old value in place.
Dict with(Dict d, const std::string& key, PreferenceValue v) {
  d.insert_or_assign(key, std::move(v));
  return d;
}

// Makes a setting absent, which is a different case from a wrong type. The key name cases need it,
// because a numeric keyCode decides the trigger before "key" is considered.
Dict without(Dict d, const std::string& key) {
  d.erase(key);
  return d;
}

// One refused definition and the single message it must produce; name only labels a failed
// expectation.
struct ErrorCase {
  const char* name;
  Dict definition;
  std::string message;
};

// Each definition is parsed alone, so its position is 1 and no clash with a neighbour can add an
// error. The messages show two stages: as long as the id, the modifier list or the layout is
// unusable, the profile is called by its position, and after that by its id, here p.
TEST(SwitcherProfilesParse, EachCheckRefusesWithItsMessage) {
  const std::vector<ErrorCase> cases = {
      {"no id", without(base(), "id"), "Profile 1 needs an id, modifiers, and a valid layout"},
      {"blank id", with(base(), "id", " \t\n"), "Profile 1 needs an id, modifiers, and a valid layout"},
      {"id of Unicode blanks", with(base(), "id", "\u00a0\u2028\u3000\u0085"),
       "Profile 1 needs an id, modifiers, and a valid layout"},
      {"id not a string", with(base(), "id", 7), "Profile 1 needs an id, modifiers, and a valid layout"},
      {"empty modifiers", with(base(), "modifiers", Array{}), "Profile 1 needs an id, modifiers, and a valid layout"},
      {"modifier not a string", with(base(), "modifiers", Array{"command", 1}),
       "Profile 1 needs an id, modifiers, and a valid layout"},
      {"modifiers a string", with(base(), "modifiers", "command"),
       "Profile 1 needs an id, modifiers, and a valid layout"},
      {"unknown layout", with(base(), "layout", "list"), "Profile 1 needs an id, modifiers, and a valid layout"},
      {"layout in capitals", with(base(), "layout", "Default"), "Profile 1 needs an id, modifiers, and a valid layout"},
      {"unknown modifier", with(base(), "modifiers", Array{"hyper"}), "Profile p has an invalid or repeated modifier"},
      {"repeated modifier", with(base(), "modifiers", Array{"command", "cmd"}),
       "Profile p has an invalid or repeated modifier"},
      {"fn is no profile modifier", with(base(), "modifiers", Array{"fn"}),
       "Profile p has an invalid or repeated modifier"},
      {"no key at all", without(base(), "keyCode"), "Profile p has an invalid trigger key"},
      {"key name outside table", with(without(base(), "keyCode"), "key", "f21"),
       "Profile p has an invalid trigger key"},
      {"key name not a string", with(without(base(), "keyCode"), "key", 48), "Profile p has an invalid trigger key"},
      {"disabledApps not a list", with(base(), "disabledApps", "com.a"), "Profile p has an invalid app exclusion list"},
      {"disabledApps with a number", with(base(), "disabledApps", Array{"com.a", 3}),
       "Profile p has an invalid app exclusion list"},
      {"excludedApps not a list", with(base(), "excludedApps", Dict{}),
       "Profile p has an invalid window-list exclusion list"},
      {"windowFilter a number", with(base(), "windowFilter", 1), "Profile p has an invalid window filter"},
      {"windowFilter unknown", with(base(), "windowFilter", "All"), "Profile p has an invalid window filter"},
      {"sortOrder unknown", with(base(), "sortOrder", "name"), "Profile p has an invalid sort order"},
      {"appScope unknown", with(base(), "appScope", "front"), "Profile p has an invalid app scope"},
      {"windowOrder unknown", with(base(), "windowOrder", "visible"), "Profile p has an invalid window order"},
      {"searchOnOpen a number", with(base(), "searchOnOpen", 1), "Profile p has an invalid search-on-open setting"},
      {"searchOnOpen a string", with(base(), "searchOnOpen", "true"),
       "Profile p has an invalid search-on-open setting"},
      {"sortWindowTitles a number", with(base(), "sortWindowTitles", 0),
       "Profile p has an invalid title sorting setting"},
      {"sortRecentWindows a string", with(base(), "sortRecentWindows", "yes"),
       "Profile p has an invalid window recency setting"},
      {"both sorts", with(with(base(), "sortWindowTitles", true), "sortRecentWindows", true),
       "Profile p cannot sort windows by both title and recency"},
      // The first failing check decides: a bad filter and a bad order give the filter's message.
      {"first failure wins", with(with(base(), "windowFilter", 2), "sortOrder", 3),
       "Profile p has an invalid window filter"},
  };
  for (const auto& c : cases) {
    auto result = SwitcherProfiles::parse({c.definition});
    EXPECT_THAT(result.profiles, IsEmpty()) << c.name;
    // ElementsAre with one string also fails when a second message follows, so this proves that
    // checking stops at the first failure.
    EXPECT_THAT(result.errors, ElementsAre(c.message)) << c.name;
  }
}

// A numeric keyCode must be whole, from 0 to 127, and outside 54 to 63. The values 53 and 64 pin
// the accepted sides of that gap, 54 and 63 the refused ones. An empty key in a case means that
// the definition must be refused.
TEST(SwitcherProfilesParse, TriggerKeyRules) {
  struct Case {
    const char* name;
    Dict definition;
    std::optional<int64_t> key;
  };
  // Has a valid key name, which alone would give 48. Adding a bad number to it proves that the
  // name does not step in: keyCode 128 beside "tab" is an error and not 48. A string keyCode is
  // the exception and does leave the choice to the name.
  const Dict named = with(without(base(), "keyCode"), "key", "tab");
  const std::vector<Case> cases = {
      {"integer", base(), 48},
      {"whole real", with(base(), "keyCode", 48.0), 48},
      {"zero", with(base(), "keyCode", 0), 0},
      {"127", with(base(), "keyCode", 127), 127},
      {"53 below modifier keys", with(base(), "keyCode", 53), 53},
      {"64 above modifier keys", with(base(), "keyCode", 64), 64},
      {"fraction", with(named, "keyCode", 48.5), std::nullopt},
      {"negative", with(named, "keyCode", -1), std::nullopt},
      {"too large", with(named, "keyCode", 128), std::nullopt},
      {"54", with(named, "keyCode", 54), std::nullopt},
      {"63", with(named, "keyCode", 63), std::nullopt},
      {"real 54", with(named, "keyCode", 54.0), std::nullopt},
      {"Boolean keyCode beats a valid key", with(named, "keyCode", true), std::nullopt},
      {"string keyCode leaves it to key", with(named, "keyCode", "12"), 48},
      {"key name in mixed case", with(without(base(), "keyCode"), "key", "PageUp"), 116},
      {"key name keypadenter", with(without(base(), "keyCode"), "key", "KeypadEnter"), 76},
      {"digit name", with(without(base(), "keyCode"), "key", "7"), 26},
  };
  for (const auto& c : cases) {
    auto result = SwitcherProfiles::parse({c.definition});
    if (c.key) {
      // Asserted rather than expected, because the next line reads element 0 and must not run on
      // an empty vector.
      ASSERT_EQ(result.profiles.size(), 1u) << c.name;
      EXPECT_EQ(result.profiles[0].key, *c.key) << c.name;
      EXPECT_THAT(result.errors, IsEmpty()) << c.name;
    } else {
      EXPECT_THAT(result.errors, ElementsAre("Profile p has an invalid trigger key")) << c.name;
    }
  }
}

TEST(SwitcherProfilesParse, BadDefinitionInTheMiddleKeepsTheOthers) {
  auto result = SwitcherProfiles::parse(
      {base("a"), with(base("b"), "layout", "list"), with(base("c"), "modifiers", Array{"option"})});
  ASSERT_EQ(result.profiles.size(), 2u);
  EXPECT_EQ(result.profiles[0].id, "a");
  EXPECT_EQ(result.profiles[1].id, "c");
  // The number is the place in the input counted from 1, so index 1 is reported as 2. The id "b"
  // is readable but is not used, because the layout is checked in the same step as the id.
  EXPECT_THAT(result.errors, ElementsAre("Profile 2 needs an id, modifiers, and a valid layout"));
}

// An id made only of blanks is refused, but blanks around other text stay part of it, so ids have
// to be compared exactly. The doubled spaces in the message are the id's own blank next to the one
// in the sentence.
TEST(SwitcherProfilesParse, IdKeepsItsBlanks) {
  auto result = SwitcherProfiles::parse({with(base(" padded "), "windowFilter", "x")});
  EXPECT_THAT(result.errors, ElementsAre("Profile  padded  has an invalid window filter"));
  result = SwitcherProfiles::parse({base(" padded ")});
  ASSERT_EQ(result.profiles.size(), 1u);
  EXPECT_EQ(result.profiles[0].id, " padded ");
}

TEST(SwitcherProfilesParse, ModifierNamesInAnyCase) {
  auto result = SwitcherProfiles::parse({with(base(), "modifiers", Array{"COMMAND", "Shift"})});
  ASSERT_EQ(result.profiles.size(), 1u);
  // Command is 1048576 and shift is 131072, which add up to 1179648. The plain number also guards
  // against a wrong constant at the top of the file.
  EXPECT_EQ(result.profiles[0].modifiers, 1179648u);
  result = SwitcherProfiles::parse({with(base(), "modifiers", Array{"Ctrl", "Option"})});
  ASSERT_EQ(result.profiles.size(), 1u);
  // "Ctrl" gives the same bit as "control". Bits carry no order, so the order of the names in the
  // list has no effect on the profile.
  EXPECT_EQ(result.profiles[0].modifiers, kControl | kOption);
  // "alt" would be the Super key here, not Alt: the profile is refused and says why.
  result = SwitcherProfiles::parse({with(base(), "modifiers", Array{"alt"})});
  EXPECT_THAT(result.profiles, IsEmpty());
  EXPECT_THAT(result.errors, ElementsAre("Profile p has an invalid or repeated modifier"));
}

TEST(SwitcherProfilesParse, DefaultsFillAbsentOptions) {
  auto result = SwitcherProfiles::parse({base()});
  ASSERT_EQ(result.profiles.size(), 1u);
  // base() sets none of the options read below, so each of these values is what a profile gets
  // when its setting is absent.
  const auto& p = result.profiles[0];
  EXPECT_EQ(p.windowFilter, "all");
  EXPECT_EQ(p.sortOrder, "recent");
  EXPECT_EQ(p.appScope, "all");
  EXPECT_EQ(p.windowOrder, "recent");
  // The whole expression is false only if all three switches are off.
  EXPECT_FALSE(p.searchOnOpen || p.sortWindowTitles || p.sortRecentWindows);
  EXPECT_THAT(p.disabledApps, IsEmpty());
  // One sort true, the other explicitly false, is fine.
  result = SwitcherProfiles::parse({with(with(base(), "sortWindowTitles", true), "sortRecentWindows", false)});
  EXPECT_THAT(result.errors, IsEmpty());
}

// A clash has no winner: the first definition is dropped along with the later one, so moving
// entries around in the list cannot rescue either.
TEST(SwitcherProfilesParse, EveryMemberOfAClashIsDropped) {
  // Same shortcut, different ids, after a definition that fails a check.
  auto result = SwitcherProfiles::parse(
      {base("one"), with(base("bad"), "appScope", "x"), base("two"), with(base("three"), "keyCode", 49)});
  ASSERT_EQ(result.profiles.size(), 1u);
  EXPECT_EQ(result.profiles[0].id, "three");
  // "bad" is second in the input but is reported first, so clashes are reported after the checks
  // on single definitions. It has the same command and 48 as the other two, yet gets no clash
  // message, because it was already refused.
  EXPECT_THAT(result.errors,
              ElementsAre("Profile bad has an invalid app scope", "Profile one has a duplicate id or shortcut",
                          "Profile two has a duplicate id or shortcut"));

  // Same id, different shortcuts.
  result = SwitcherProfiles::parse({base("same"), with(base("same"), "keyCode", 49)});
  EXPECT_THAT(result.profiles, IsEmpty());
  // There is one message for each dropped definition, so the same text appears twice when the ids
  // are equal.
  EXPECT_THAT(result.errors, ElementsAre("Profile same has a duplicate id or shortcut",
                                         "Profile same has a duplicate id or shortcut"));

  // Shortcut identity is modifiers and key: option-tab beside command-tab is fine.
  result = SwitcherProfiles::parse({base("a"), with(base("b"), "modifiers", Array{"option"})});
  EXPECT_EQ(result.profiles.size(), 2u);

  // No definitions is a valid input and gives neither profiles nor errors.
  EXPECT_EQ(SwitcherProfiles::parse({}), SwitcherProfileParseResult{});
}

TEST(SwitcherProfilesParse, DetailTellsWhichDefinitionsBecameProfiles) {
  auto detail = SwitcherProfiles::parseDetailed(
      {base("a"), with(base("b"), "layout", "x"), base("c"), with(base("d"), "keyCode", 49)});
  // The flags follow the input order, one for each definition. "b" fails the layout check, "a" and
  // "c" clash on command and 48, and only "d" with key 49 is left. Ids could not give this answer
  // when two definitions share one.
  EXPECT_THAT(detail.accepted, ElementsAre(false, false, false, true));
}

TEST(SwitcherProfilesBuiltIn, Definitions) {
  auto noFeature = SwitcherProfiles::definitions(std::nullopt);
  ASSERT_EQ(noFeature.profiles.size(), 1u);
  EXPECT_EQ(noFeature.profiles[0].id, "primary");
  EXPECT_EQ(noFeature.profiles[0].modifiers, kCommand);
  EXPECT_EQ(noFeature.profiles[0].key, 48);
  EXPECT_EQ(noFeature.profiles[0].layout, "default");
  EXPECT_THAT(noFeature.errors, IsEmpty());

  auto emptyFeature = SwitcherProfiles::definitions(Dict{});
  // Compares whole results, so an empty dictionary must also agree with nullopt on the options and
  // errors that are not listed above.
  EXPECT_EQ(emptyFeature, noFeature);

  // Naming a secondary modifier is enough to add the second profile. It keeps key 48 like the
  // first, so only the modifier separates the two shortcuts.
  auto secondary = SwitcherProfiles::definitions(Dict{{"secondaryModifier", "option"}});
  ASSERT_EQ(secondary.profiles.size(), 2u);
  EXPECT_EQ(secondary.profiles[1].id, "secondary");
  EXPECT_EQ(secondary.profiles[1].modifiers, kOption);
  EXPECT_EQ(secondary.profiles[1].key, 48);
  EXPECT_EQ(secondary.profiles[1].layout, "windows");

  // The built-in pair is held to the same clash rule as a user's list. Equal modifiers with the
  // shared default key therefore leave no profile at all, not even the primary one.
  auto clash = SwitcherProfiles::definitions(Dict{{"modifier", "option"}, {"secondaryModifier", "option"}});
  EXPECT_THAT(clash.profiles, IsEmpty());
  EXPECT_THAT(clash.errors, ElementsAre("Profile primary has a duplicate id or shortcut",
                                        "Profile secondary has a duplicate id or shortcut"));

  // A "profiles" setting that is present but unusable gives an error and no profile; the built-in
  // primary is not used in its place.
  auto notAList = SwitcherProfiles::definitions(Dict{{"profiles", "primary"}});
  EXPECT_THAT(notAList.profiles, IsEmpty());
  EXPECT_THAT(notAList.errors, ElementsAre("Profiles must be a list of profile objects"));
  auto listOfStrings = SwitcherProfiles::definitions(Dict{{"profiles", Array{"a"}}});
  EXPECT_THAT(listOfStrings.errors, ElementsAre("Profiles must be a list of profile objects"));

  // "profiles" wins over the primary settings.
  auto listed = SwitcherProfiles::definitions(
      Dict{{"profiles", Array{PreferenceValue(base("mine"))}}, {"secondaryModifier", "option"}});
  ASSERT_EQ(listed.profiles.size(), 1u);
  EXPECT_EQ(listed.profiles[0].id, "mine");

  // The key name is not checked on the way in but by the parser, which reports it under the
  // built-in id.
  auto badKey = SwitcherProfiles::definitions(Dict{{"triggerKey", "nope"}});
  EXPECT_THAT(badKey.errors, ElementsAre("Profile primary has an invalid trigger key"));

  // The single "disabledApps" setting reaches the secondary profile too, while modifier, key and
  // layout have settings of their own. Key names turn into codes on the way: "Space" is 49 and
  // "grave" is 50.
  auto full = SwitcherProfiles::definitions(Dict{{"modifier", "control"},
                                                 {"triggerKey", "Space"},
                                                 {"disabledApps", Array{"com.x"}},
                                                 {"secondaryModifier", "command"},
                                                 {"secondaryTriggerKey", "grave"},
                                                 {"secondaryLayout", "grid"}});
  ASSERT_EQ(full.profiles.size(), 2u);
  EXPECT_EQ(full.profiles[0].modifiers, kControl);
  EXPECT_EQ(full.profiles[0].key, 49);
  EXPECT_EQ(full.profiles[1].key, 50);
  EXPECT_EQ(full.profiles[1].layout, "grid");
  EXPECT_EQ(full.profiles[1].disabledApps, std::set<std::string>{"com.x"});

  // A non-list "disabledApps" passes through and is refused by the parser; an
  // empty or non-string secondary modifier adds nothing.
  auto badApps = SwitcherProfiles::definitions(Dict{{"disabledApps", "com.x"}, {"secondaryModifier", ""}});
  // Exactly one error is expected. A second profile would have received the same bad list and
  // reported it again.
  EXPECT_THAT(badApps.errors, ElementsAre("Profile primary has an invalid app exclusion list"));
  auto numberSecondary = SwitcherProfiles::definitions(Dict{{"secondaryModifier", 1}});
  EXPECT_EQ(numberSecondary.profiles.size(), 1u);
}

// The options differ from the parser's defaults wherever the rules allow it. If definition()
// dropped one of them, parsing would fill in the default and the final comparison would fail. A
// new profile field should be added here in the same way.
TEST(SwitcherProfilesDefinition, AllThirteenKeysRoundTrip) {
  SwitcherProfile p;
  p.id = " work ";
  p.modifiers = kShift | kCommand | kControl | kOption;
  p.key = 50;
  p.layout = "grid";
  p.disabledApps = {"org.z", "com.b", "com.a"};
  p.windowFilter = "currentSpace";
  p.excludedApps = {"net.y"};
  p.sortOrder = "dock";
  p.appScope = "frontmost";
  p.windowOrder = "visibleFirst";
  p.searchOnOpen = true;
  // Has to stay false, because the parser refuses a profile that sorts by both title and recency.
  // It equals the default, so a lost key would not show in the round trip and is caught by the key
  // list and the check on its value.
  p.sortWindowTitles = false;
  p.sortRecentWindows = true;

  auto d = SwitcherProfiles::definition(p);
  std::vector<std::string> keys;
  for (const auto& [k, v] : d) keys.push_back(k);
  // Fails on a missing key as well as on an extra one, in whatever order the dictionary yields
  // them.
  EXPECT_THAT(keys,
              ::testing::UnorderedElementsAre("id", "modifiers", "keyCode", "layout", "windowFilter", "disabledApps",
                                              "excludedApps", "sortOrder", "appScope", "windowOrder", "searchOnOpen",
                                              "sortWindowTitles", "sortRecentWindows"));
  // The names come out in a fixed order, command first, although the bits were combined starting
  // with shift.
  EXPECT_EQ(d.at("modifiers"), PreferenceValue(Array{"command", "option", "control", "shift"}));
  // The trigger is written as a number under "keyCode". A profile that was defined by a key name
  // therefore comes back without that name.
  EXPECT_EQ(d.at("keyCode"), PreferenceValue(50));
  // The set iterates in sorted order, so equal profiles give equal lists however the apps were
  // entered.
  EXPECT_EQ(d.at("disabledApps"), PreferenceValue(Array{"com.a", "com.b", "org.z"}));
  EXPECT_EQ(d.at("searchOnOpen"), PreferenceValue(true));
  EXPECT_EQ(d.at("sortWindowTitles"), PreferenceValue(false));

  auto back = SwitcherProfiles::parse({d});
  EXPECT_THAT(back.errors, IsEmpty());
  ASSERT_EQ(back.profiles.size(), 1u);
  // Covers the fields with no check of their own above, such as excludedApps and the blanks around
  // the id.
  EXPECT_EQ(back.profiles[0], p);

  auto plain = SwitcherProfiles::parse({base()}).profiles.at(0);
  // Here the options come from defaults. Writing them out explicitly and reading them again must
  // not alter the profile.
  EXPECT_EQ(SwitcherProfiles::parse({SwitcherProfiles::definition(plain)}).profiles.at(0), plain);
}

// An unknown name gives nullopt and not zero, so a caller can tell it from an empty set of
// modifiers. "fn" is refused although events can carry an fn bit.
TEST(SwitcherProfilesModifier, NamesAndCase) {
  EXPECT_EQ(SwitcherProfiles::modifier("Cmd"), kCommand);
  EXPECT_EQ(SwitcherProfiles::modifier("OPTION"), kOption);
  // Alt is "command" here: "alt" read as "option" would mean Super.
  EXPECT_EQ(SwitcherProfiles::modifier("ALT"), std::nullopt);
  EXPECT_EQ(SwitcherProfiles::modifier("ctrl"), kControl);
  EXPECT_EQ(SwitcherProfiles::modifier("shift"), kShift);
  EXPECT_EQ(SwitcherProfiles::modifier("fn"), std::nullopt);
  EXPECT_EQ(SwitcherProfiles::modifier(""), std::nullopt);
}

TEST(ShortcutKeyCodes, TableHasAllNames) {
  const auto& codes = ShortcutKey::codes();
  // An exact count, so adding or losing a name has to be a deliberate change here as well.
  EXPECT_EQ(codes.size(), 74u);
  EXPECT_EQ(codes.at("tab"), 48);
  EXPECT_EQ(codes.at("delete"), 51);
  EXPECT_EQ(codes.at("forwarddelete"), 117);
  EXPECT_EQ(codes.at("f17"), 64);
  EXPECT_EQ(codes.at("f20"), 90);
  EXPECT_EQ(codes.at("a"), 0);
  EXPECT_EQ(codes.at("z"), 6);
  EXPECT_EQ(codes.at("0"), 29);
  for (const auto& [name, code] : codes) {
    // The table holds lower-case names only, while users may write mixed case, as "PageUp" shows
    // in TriggerKeyRules.
    EXPECT_EQ(Text::lowercase(name), name);
    // The same range that the parser demands of a numeric keyCode. A name with a code outside it
    // would give a profile that could not be read back once written as a number.
    EXPECT_TRUE(code >= 0 && code <= 127 && !(code >= 54 && code <= 63)) << name;
  }
}

// Builds profiles directly instead of parsing them. That allows lists the parser would never
// return, such as two profiles with the same shortcut, which the veto test relies on.
class SwitcherProfilesMatch : public ::testing::Test {
 protected:
  static SwitcherProfile profile(const std::string& id, uint64_t modifiers, int64_t key,
                                 std::set<std::string> disabled = {}) {
    SwitcherProfile p;
    p.id = id;
    p.modifiers = modifiers;
    p.key = key;
    p.layout = "default";
    p.disabledApps = std::move(disabled);
    return p;
  }
};

// An exact match is sought first, and only if there is none does an extra shift mean the reverse
// direction. Command, shift and 48 select "back" where it is listed; with "fwd" alone they select
// "fwd" with reverse set.
TEST_F(SwitcherProfilesMatch, ExtraShiftReversesOnlyWithoutAShiftProfile) {
  std::vector<SwitcherProfile> both = {profile("fwd", kCommand, 48), profile("back", kCommand | kShift, 48)};
  auto m = SwitcherProfiles::match(both, kCommand | kShift, 48, "com.a");
  ASSERT_TRUE(m);
  // "fwd" comes first in the list and would match in reverse, so the exact search must cover the
  // whole list before the reverse one begins.
  EXPECT_EQ(m->profile.id, "back");
  EXPECT_FALSE(m->reverse);

  std::vector<SwitcherProfile> one = {profile("fwd", kCommand, 48)};
  m = SwitcherProfiles::match(one, kCommand | kShift, 48, "com.a");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->profile.id, "fwd");
  EXPECT_TRUE(m->reverse);
  EXPECT_TRUE(SwitcherProfiles::couldMatch(one, kCommand | kShift, 48));
}

// Only command, option, control and shift are compared. Command with caps lock is 0x110000, which
// is 0x100000 once the other bits are masked out, so it matches; command with option keeps both
// bits and does not.
TEST_F(SwitcherProfilesMatch, OnlyTheFourModifierBitsCount) {
  std::vector<SwitcherProfile> profiles = {profile("p", kCommand, 48)};
  struct Case {
    uint64_t flags;
    int64_t key;
    bool matches;
  };
  const Case cases[] = {
      {kCommand, 48, true},
      {kCommand | kCapsLock, 48, true},
      {kCommand | kFn, 48, true},
      {kCommand | 0x100 | 0x8, 48, true},  // device-dependent side bits
      {kCommand | kOption, 48, false},
      {kCommand | kControl, 48, false},
      {kOption, 48, false},
      {0, 48, false},
      {kCommand, 49, false},
  };
  for (const auto& c : cases) {
    // No frontmost app is given, and the match still succeeds, because a profile without disabled
    // apps has nothing to compare it with.
    EXPECT_EQ(SwitcherProfiles::match(profiles, c.flags, c.key, std::nullopt).has_value(), c.matches)
        << std::hex << c.flags;
    EXPECT_EQ(SwitcherProfiles::couldMatch(profiles, c.flags, c.key), c.matches) << std::hex << c.flags;
  }
}

TEST_F(SwitcherProfilesMatch, FrontmostApplicationVetoesAndEndsTheMatching) {
  std::vector<SwitcherProfile> profiles = {profile("p", kCommand, 48, {"com.game"})};
  EXPECT_FALSE(SwitcherProfiles::match(profiles, kCommand, 48, "com.game"));
  // Once a profile has disabled apps, an unknown frontmost app counts as a veto.
  EXPECT_FALSE(SwitcherProfiles::match(profiles, kCommand, 48, std::nullopt));
  EXPECT_TRUE(SwitcherProfiles::match(profiles, kCommand, 48, "com.other"));
  // couldMatch ignores the vetoes: the key is still claimed.
  EXPECT_TRUE(SwitcherProfiles::couldMatch(profiles, kCommand, 48));

  // A vetoed first candidate is not replaced by a later profile or by the reverse pass.
  std::vector<SwitcherProfile> list = {profile("a", kCommand, 48, {"com.game"}), profile("b", kCommand, 48)};
  // "b" has the same shortcut and no disabled apps, yet nothing is returned: the first exact
  // candidate is settled on before its veto is looked at.
  EXPECT_FALSE(SwitcherProfiles::match(list, kCommand, 48, "com.game"));
  std::vector<SwitcherProfile> shifted = {profile("s", kCommand | kShift, 48, {"com.game"}),
                                          profile("f", kCommand, 48)};
  // Without that rule, "f" would be found by dropping shift and would answer in reverse.
  EXPECT_FALSE(SwitcherProfiles::match(shifted, kCommand | kShift, 48, "com.game"));
}

// A scroll gesture finds its profile by id. The named modifier must be the only one of the four
// held down, but it need not be the profile's own: command selects "grid", whose shortcut uses
// option. The app veto applies as it does for keys.
TEST_F(SwitcherProfilesMatch, ScrollGesture) {
  std::vector<SwitcherProfile> profiles = {profile("main", kCommand, 48), profile("grid", kOption, 48),
                                           profile("locked", kControl, 48, {"com.x"})};
  struct Case {
    const char* name;
    std::optional<std::string> modifier;
    std::optional<std::string> id;
    uint64_t flags;
    // Only zero is refused; the sign makes no difference to which profile is chosen, as -3 and 1
    // both give "grid".
    int64_t delta;
    std::optional<std::string> app;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"option held", "option", "grid", kOption, -3, "com.a", "grid"},
      {"caps lock ignored", "option", "grid", kOption | kCapsLock, 1, "com.a", "grid"},
      {"option and shift", "option", "grid", kOption | kShift, 1, "com.a", std::nullopt},
      {"shift is no scroll modifier", "shift", "grid", kShift, 1, "com.a", std::nullopt},
      {"zero delta", "option", "grid", kOption, 0, "com.a", std::nullopt},
      {"no modifier name", std::nullopt, "grid", kOption, 1, "com.a", std::nullopt},
      {"name compares exactly", "Option", "grid", kOption, 1, "com.a", std::nullopt},
      {"no profile id", "command", std::nullopt, kCommand, 1, "com.a", std::nullopt},
      {"unknown id", "command", "none", kCommand, 1, "com.a", std::nullopt},
      {"id of another shortcut", "command", "grid", kCommand, 1, "com.a", "grid"},
      {"vetoed", "control", "locked", kControl, 1, "com.x", std::nullopt},
      {"vetoed without an app", "control", "locked", kControl, 1, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = SwitcherProfiles::scrollGesture(profiles, c.modifier, c.id, c.flags, c.delta, c.app);
    // Reduces the profile to its id for comparison. The explicit optional is needed because a
    // string and nullopt have no common type in a conditional expression.
    EXPECT_EQ(p ? std::optional<std::string>(p->id) : std::nullopt, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace velkor
