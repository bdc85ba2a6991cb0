/*
 * Checks how a batch of window numbers becomes a map of window to shown or not, by comparing each
 * window's Spaces with the shown ones. The shown Spaces are read before and after the lookups, and
 * a map comes back only if both reads agree. The first three tests script both functions; the last
 * runs over a real reader on a fake source.
 */
#include "spaces/ActiveSpaceMembership.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "spaces/FakeSpacesSource.h"
#include "spaces/SpaceMembershipReader.h"

namespace velkor {
namespace {

using testing::ScriptedCurrent;
using testing::ScriptedLookup;
using Map = std::map<uint32_t, bool>;

TEST(ActiveSpaceMembership, MapsEachKnownWindowToWhetherItIsShown) {
  ScriptedCurrent current{{SpaceIdSet{1, 3}}};
  ScriptedLookup lookup{{
      {10, SpaceIdSet{1}},     // on a shown Space
      {11, SpaceIdSet{2}},     // elsewhere
      {12, SpaceIdSet{2, 3}},  // on several, one shown
      {13, std::nullopt},      // unknown: left out
      {14, SpaceIdSet{}},      // empty answer: left out
  }};
  auto map = ActiveSpaceMembership::resolve({10, 11, 12, 13, 14, 15}, current.function(), lookup.function());
  // Window 12 is true because {2, 3} shares Space 3 with the shown {1, 3}; 11 is false because
  // Space 2 is not among them. Window 15 has no table entry, so it drops out like 13 instead of
  // counting as false.
  EXPECT_EQ(map, (Map{{10, true}, {11, false}, {12, true}}));
  EXPECT_EQ(current.calls, 2);
}

TEST(ActiveSpaceMembership, LooksUpEachDistinctNonZeroWindowOnce) {
  ScriptedCurrent current{{SpaceIdSet{1}}};
  // Window 0 gets a shown Space here, so its absence from the result is due to the number itself
  // and not to a failed lookup.
  ScriptedLookup lookup{{{5, SpaceIdSet{1}}, {0, SpaceIdSet{1}}}};
  auto map = ActiveSpaceMembership::resolve({5, 5, 0}, current.function(), lookup.function());
  EXPECT_EQ(map, (Map{{5, true}}));
  EXPECT_EQ(lookup.asked, std::vector<uint32_t>{5});
}

TEST(ActiveSpaceMembership, DoubleReadOfShownSpacesGuardsTheWholeBatch) {
  struct Case {
    const char* name;
    std::vector<std::optional<SpaceIdSet>> currentAnswers;
    bool expectMap;
    bool expectLookups;
  } cases[] = {
      {"stable", {SpaceIdSet{1, 3}, SpaceIdSet{1, 3}}, true, true},
      {"switched during the batch", {SpaceIdSet{1, 3}, SpaceIdSet{2, 3}}, false, true},
      {"one display more afterwards", {SpaceIdSet{1}, SpaceIdSet{1, 3}}, false, true},
      {"unreadable afterwards", {SpaceIdSet{1, 3}, std::nullopt}, false, true},
      {"empty afterwards", {SpaceIdSet{1, 3}, SpaceIdSet{}}, false, true},
      {"unreadable before", {std::nullopt, SpaceIdSet{1, 3}}, false, false},
      {"empty before", {SpaceIdSet{}, SpaceIdSet{}}, false, false},
  };
  for (const auto& c : cases) {
    ScriptedCurrent current{c.currentAnswers};
    // Windows 7 and 8 would get the same answers under {1} and {1, 3}, yet that case yields no
    // map: the two reads must be equal, not merely agree about the windows asked for.
    ScriptedLookup lookup{{{7, SpaceIdSet{1}}, {8, SpaceIdSet{2}}}};
    auto map = ActiveSpaceMembership::resolve({7, 8}, current.function(), lookup.function());
    EXPECT_EQ(map, c.expectMap ? (Map{{7, true}, {8, false}}) : Map{}) << c.name;
    EXPECT_EQ(!lookup.asked.empty(), c.expectLookups) << c.name;
    // A failed first read ends the call before the lookups, hence a single read.
    EXPECT_EQ(current.calls, c.expectLookups ? 2 : 1) << c.name;
  }
}

TEST(ActiveSpaceMembership, WorksOverTheReader) {
  auto source = std::make_shared<testing::FakeSpacesSource>();
  source->layout = testing::standardLayout().build();
  // The standard layout shows Spaces 1 and 3 and holds 2 without showing it.
  source->windowSpaces[20] = LooseValue(LooseArray{LooseValue(3)});
  source->windowSpaces[21] = LooseValue(LooseArray{LooseValue(2)});
  source->windowSpaces[22] = LooseValue(LooseArray{LooseValue(true)});  // malformed: unknown
  auto reader = *SpaceMembershipReader::create(source);
  auto map = ActiveSpaceMembership::resolve(
      {20, 21, 22}, [&] { return reader.activeSpaces(); }, [&](uint32_t id) { return reader.spaces(id); });
  EXPECT_EQ(map, (Map{{20, true}, {21, false}}));
  // Read in one batch: the same answers, each distinct window asked once.
  auto batch = ActiveSpaceMembership::resolve(
      {20, 21, 22, 21, 0}, [&] { return reader.activeSpaces(); },
      [&](const std::vector<uint32_t>& ids) { return reader.spacesOfEach(ids); });
  EXPECT_EQ(batch, (Map{{20, true}, {21, false}}));
}

}  // namespace
}  // namespace velkor
