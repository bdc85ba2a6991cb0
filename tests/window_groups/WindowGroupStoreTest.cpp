// The stored groups value: the number form of frames, the all-or-nothing
// reading, equality of record lists, and the summary's text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "platform/sim/MemoryPreferences.h"
#include "window_groups/WindowGroupStore.h"
#include "window_groups/WindowGroups.h"

namespace velkor {
namespace {

using Dict = PreferenceValue::Dictionary;
using Array = PreferenceValue::Array;

TEST(WindowGroupNumberTest, ShortestTextThatReadsBackWithWholeNumbersKeepingOnePlace) {
  const std::vector<std::pair<double, std::string>> cases{
      {120.0, "120.0"}, {-1440.0, "-1440.0"}, {37.5, "37.5"},
      {0.0, "0.0"},     {0.1, "0.1"},         {1.0 / 3, "0.3333333333333333"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(windowGroupNumber(value), text);
    EXPECT_EQ(std::strtod(windowGroupNumber(value).c_str(), nullptr), value) << text;
  }
}

TEST(WindowGroupStoreTest, ReadsAllOrNothing) {
  const Dict record{{"bundle", "local.editor"}, {"title", "A"}};
  struct Case {
    const char* name;
    std::optional<PreferenceValue> value;
    int kind;  // 0 absent, 1 groups, 2 unreadable
  };
  const std::vector<Case> cases{
      {"absent", std::nullopt, 0},
      {"good", PreferenceValue(Dict{{"Work", Array{record}}}), 1},
      {"empty dictionary", PreferenceValue(Dict{}), 1},
      {"not a dictionary", PreferenceValue(Array{}), 2},
      {"a group that is no array", PreferenceValue(Dict{{"Work", "x"}}), 2},
      {"a record that is no dictionary", PreferenceValue(Dict{{"Work", Array{PreferenceValue("x")}}}), 2},
      {"one number among strings",
       PreferenceValue(Dict{{"Work", Array{record}}, {"Other", Array{Dict{{"bundle", "b"}, {"x", 12.0}}}}}), 2},
  };
  for (const auto& c : cases) EXPECT_EQ(int(WindowGroupStore::decode(c.value).index()), c.kind) << c.name;
  MemoryPreferences preferences;
  preferences.set(WindowGroupStore::key, *cases.back().value);
  EXPECT_TRUE(WindowGroupStore::savedWindowGroups(preferences).empty());
}

TEST(WindowGroupStoreTest, WritesTheWholeValueAsStringsAndReadsItBack) {
  MemoryPreferences preferences;
  const WindowGroupsMap groups{
      {"Work",
       {{{"bundle", "e"}, {"title", "A"}, {"x", "12.0"}, {"y", "40.0"}, {"width", "800.0"}, {"height", "600.0"}},
        {{"bundle", "v"}, {"title", "B"}, {"spaceUUID", "0F3C6A8E-2B1D-4C5E-9A7B-1D2E3F405162"}}}},
      {"Empty", {}}};
  WindowGroupStore::writeAll(preferences, groups);
  EXPECT_EQ(WindowGroupStore::savedWindowGroups(preferences), groups);
  const auto value = preferences.get(WindowGroupStore::key);
  ASSERT_TRUE(value);
  const auto* stored = value->getIf<Dict>();
  ASSERT_TRUE(stored);
  const auto& first = stored->at("Work").getIf<Array>()->front();
  EXPECT_EQ(first.getIf<Dict>()->at("x"), PreferenceValue("12.0"));
}

TEST(WindowGroupStoreTest, RecordListsAreEqualWithTheirOrder) {
  const WindowGroupRecord a{{"bundle", "e"}, {"title", "A"}}, b{{"title", "B"}, {"bundle", "e"}};
  EXPECT_TRUE(WindowGroupStore::equal({a, b}, {a, b}));
  EXPECT_FALSE(WindowGroupStore::equal({a, b}, {b, a}));
  EXPECT_FALSE(WindowGroupStore::equal({a}, {a, a}));
}

TEST(WorkspaceRestoreTallyTest, SummaryTextHasTheTallySentenceThenTheReasonsInTheirOrder) {
  WorkspaceRestoreTally tally;
  tally.raisesAccepted = 2;
  tally.unavailableOrFailed = 2;
  tally.unavailableReasons = {WorkspaceUnavailable::missing, WorkspaceUnavailable::duplicate};
  EXPECT_TRUE(tally.needsAlert());
  EXPECT_EQ(
      tally.informativeText(),
      "Window raise requests accepted: 2. Confirmed positions before desktop moves: 0. Reopen requests accepted: "
      "0. Positions not confirmed: 0. Reopened windows not identified: 0. Desktop moves confirmed: 0; already on "
      "saved desktop: 0; desktop locations not confirmed: 0. Unavailable or failed: 2. Position requests failed: 0. "
      "Apps may adjust or ignore requested positions.\n\nDuplicate entries in the group were skipped.\n\nA saved "
      "window or document is no longer available.");
  WorkspaceRestoreTally quiet;
  quiet.raisesAccepted = 3;
  quiet.positionsConfirmed = 3;
  EXPECT_FALSE(quiet.needsAlert()) << "only raised and placed";
}

TEST(SavedWorkspaceFrameTest, ReadsTheFourTextsAsWholeNumbersOnly) {
  const std::vector<Rect> screens{{{0, 0}, {1440, 900}}};
  const Rect fallback{{0, 0}, {1440, 900}};
  WindowGroupRecord r{{"x", "12"}, {"y", "40"}, {"width", "800"}, {"height", "600"}};
  EXPECT_EQ(WindowGroups::savedWorkspaceFrame(r, screens, fallback), (Rect{{12, 40}, {800, 600}}));
  auto changed = [&](const char* key, std::optional<std::string> text) {
    auto copy = r;
    if (text)
      copy[key] = *text;
    else
      copy.erase(key);
    return WindowGroups::savedWorkspaceFrame(copy, screens, fallback);
  };
  EXPECT_EQ(changed("width", " 800"), std::nullopt);
  EXPECT_EQ(changed("height", std::nullopt), std::nullopt);
  EXPECT_EQ(changed("x", "1e1"), (Rect{{10, 40}, {800, 600}}));
  EXPECT_EQ(changed("x", "12px"), std::nullopt);
  EXPECT_EQ(changed("width", "inf"), std::nullopt);
}

}  // namespace
}  // namespace velkor
