/*
 * Checks the order in which applications are listed by the switcher, working from plain records up
 * to running application objects. The first tests pass hand-made records to
 * SwitcherAppOrdering::indices, which answers with positions in the input, and compare those
 * positions or the names behind them. The middle tests turn JSON fixtures and literal values into
 * preferences and check which bundle identifiers DockAppOrder reads from them. The last tests run
 * orderedApplications on fake applications, with recency and dock preferences handed in through
 * ApplicationOrderInputs.
 */
#include "model/ApplicationOrder.h"
#include "model/DockAppOrder.h"
#include "model/SwitcherAppOrdering.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ProcessFakesSupport.h"
#include "platform/sim/MemoryPreferences.h"

namespace velkor {
namespace {

using testing::FakeApplication;

// Without a pid the record's key stays unset, so no entry in a recency list can match it.
SwitcherAppOrder rec(std::optional<std::string> bundle, std::string name, std::optional<int32_t> pid = std::nullopt,
                     bool frontmost = false) {
  SwitcherAppOrder r;
  r.bundle = std::move(bundle);
  r.name = std::move(name);
  if (pid) r.key = RecentApplicationKey::process(*pid);
  r.isFrontmost = frontmost;
  return r;
}

// Turns positions back into names so that a failure prints readably. The positions must lie within
// records, because operator[] does not check them.
std::vector<std::string> names(const std::vector<SwitcherAppOrder>& records, const std::vector<size_t>& order) {
  std::vector<std::string> out;
  for (size_t i : order) out.push_back(records[i].name);
  return out;
}

TEST(SwitcherAppOrdering, EmptyInputGivesEmptyOrder) {
  // The pinned and dock lists are not empty here, which shows that their entries add nothing when
  // no record matches them.
  for (const char* order : {"recent", "alphabetical", "dock"}) {
    EXPECT_TRUE(SwitcherAppOrdering::indices({}, {"a"}, {}, order, {"com.apple.finder"}).empty()) << order;
  }
}

TEST(SwitcherAppOrdering, UnknownSortOrdersFallBackToRecent) {
  // In the recent order the frontmost leads and recency decides; by name this
  // would be alpha, beta, gamma.
  std::vector<SwitcherAppOrder> records = {rec("a", "alpha", 1), rec("b", "beta", 2), rec("g", "gamma", 3, true)};
  // Only beta is listed as recent. The expected order is therefore gamma as frontmost, beta by
  // recency, then alpha, the reverse of the order by name.
  std::vector<RecentApplicationKey> recent = {RecentApplicationKey::process(2)};
  const std::vector<std::string> expected = {"gamma", "beta", "alpha"};
  // Sort orders match exactly: a different case or a trailing space, as in "dock ", already counts
  // as unknown.
  for (const char* order : {"recent", "Recent", "Alphabetical", "DOCK", "dock ", "byName", ""}) {
    auto result = SwitcherAppOrdering::indices(records, {}, recent, order, {});
    EXPECT_EQ(names(records, result), expected) << "sort order '" << order << "'";
  }
}

TEST(SwitcherAppOrdering, PinnedApplicationsLeadEveryOrderInPinnedOrder) {
  std::vector<SwitcherAppOrder> records = {rec("A", "Aardvark", 10), rec("B", "Bee", 11), rec("C", "Cat", 12)};
  std::vector<std::string> pinned = {"B", "A"};
  // Cat is the only recent application and also the only one of the three in the dock list below,
  // yet it must still come after both pinned ones. Bee before Aardvark shows that the pinned list,
  // not the name, decides among them.
  std::vector<RecentApplicationKey> recent = {RecentApplicationKey::process(12)};
  for (const char* order : {"recent", "alphabetical", "dock"}) {
    auto result = SwitcherAppOrdering::indices(records, pinned, recent, order, {"com.apple.finder", "C"});
    EXPECT_EQ(names(records, result), (std::vector<std::string>{"Bee", "Aardvark", "Cat"})) << order;
  }
}

TEST(SwitcherAppOrdering, FrontmostLeadsOnlyTheRecentOrder) {
  // The recency list is empty in all three calls, so Front can only lead through its frontmost
  // flag. In the other two orders it falls behind the pinned record and precedes Zed by name.
  std::vector<SwitcherAppOrder> records = {rec("P", "Pinned", 1), rec("F", "Front", 2, true), rec("Z", "Zed", 3)};
  std::vector<std::string> pinned = {"P"};
  EXPECT_EQ(names(records, SwitcherAppOrdering::indices(records, pinned, {}, "recent", {})),
            (std::vector<std::string>{"Front", "Pinned", "Zed"}));
  EXPECT_EQ(names(records, SwitcherAppOrdering::indices(records, pinned, {}, "alphabetical", {})),
            (std::vector<std::string>{"Pinned", "Front", "Zed"}));
  EXPECT_EQ(names(records, SwitcherAppOrdering::indices(records, pinned, {}, "dock", {"com.apple.finder"})),
            (std::vector<std::string>{"Pinned", "Front", "Zed"}));
}

TEST(SwitcherAppOrdering, RecentOrderPlacesUnlistedByPlainNameOrder) {
  std::vector<SwitcherAppOrder> records = {
      rec("c", "calendar", 1),
      rec("z", "Zoom", 2),
      rec("r2", "Recent2", 3),
      rec("r1", "Recent1", 4),
      rec("d1", "Same", 5),
      rec("d2", "Same", 6),
      rec("e1", "Caf\u00e9", 7),
      rec("e2", "Cafe\u0301", 8),             // canonically equal names
      rec(std::nullopt, "Ab", std::nullopt),  // no key: never placed by recency
  };
  // Pid 4 is at position 3 and pid 3 at position 2, so the result starts 3, 2. Pid 99 belongs to
  // no record and must leave no gap or extra entry.
  std::vector<RecentApplicationKey> recent = {RecentApplicationKey::process(4), RecentApplicationKey::process(3),
                                              RecentApplicationKey::process(99)};
  auto result = SwitcherAppOrdering::indices(records, {}, recent, "recent", {});
  // Recent ones by recency; then plain code point order: uppercase before
  // lowercase; equal (also canonically equal) names by input position.
  EXPECT_EQ(result, (std::vector<size_t>{3, 2, 8, 6, 7, 4, 5, 1, 0}));
}

TEST(SwitcherAppOrdering, AlphabeticalUsesFinderStyleComparison) {
  std::vector<SwitcherAppOrder> records = {rec("1", "App 10"),   rec("2", "Zoom"),  rec("3", "App 2"),
                                           rec("4", "calendar"), rec("5", "app 2"), rec("6", "App 2")};
  auto result = SwitcherAppOrdering::indices(records, {}, {}, "alphabetical", {});
  auto ordered = names(records, result);
  // Numbers by value, case ignored for the letters, identical names by position.
  auto pos = [&](size_t input) { return std::find(result.begin(), result.end(), input) - result.begin(); };
  // Character by character, "App 10" would come first because "1" is below "2"; comparing the
  // numbers as 10 and 2 reverses that.
  EXPECT_LT(pos(2), pos(0)) << "App 2 before App 10";
  EXPECT_LT(pos(3), pos(1)) << "calendar before Zoom";
  EXPECT_LT(pos(2), pos(5)) << "identical names keep input order";
  // Where "app 2" falls relative to the two "App 2" records is left open; only the end of the list
  // is fixed.
  EXPECT_EQ(ordered.back(), "Zoom");
}

TEST(SwitcherAppOrdering, DockOrderWithoutDockPreferences) {
  std::vector<SwitcherAppOrder> records = {
      rec("x.late", "Late", 1),  rec("com.apple.finder", "Finder", 2),
      rec("x.pin", "Pinned", 3), rec("x.recent", "Recent", 4),
      rec("x.b", "Beta", 5),     rec(std::nullopt, "Alpha", 6),
  };
  // Pid 4 before pid 1 puts Recent ahead of Late, the opposite of both their input order and their
  // order by name.
  std::vector<RecentApplicationKey> recent = {RecentApplicationKey::process(4), RecentApplicationKey::process(1)};
  // With no preferences to read, the dock list still holds Finder, so the dock tier is never
  // empty.
  auto dock = DockAppOrder::current(nullptr);
  ASSERT_EQ(dock, (std::vector<std::string>{"com.apple.finder"}));
  auto result = SwitcherAppOrdering::indices(records, {"x.pin"}, recent, "dock", dock);
  // One record or pair per tier: pinned, then dock, then recent, then the rest by name. Alpha has
  // no bundle and no recency entry, so it can only be placed by name.
  EXPECT_EQ(names(records, result), (std::vector<std::string>{"Pinned", "Finder", "Recent", "Late", "Alpha", "Beta"}));
}

TEST(SwitcherAppOrdering, DockTierOrdersByTilePosition) {
  std::vector<SwitcherAppOrder> records = {rec("m", "Mail", 1), rec("e", "Editor", 2), rec("o", "Other", 3)};
  // Other is the only recent application but has no tile, so it follows the dock tier. Editor
  // precedes Mail because "e" stands before "m" in the tile list, although the input has them the
  // other way round.
  auto result = SwitcherAppOrdering::indices(records, {}, {RecentApplicationKey::process(3)}, "dock",
                                             {"com.apple.finder", "e", "m"});
  EXPECT_EQ(names(records, result), (std::vector<std::string>{"Editor", "Mail", "Other"}));
}

TEST(SwitcherAppOrdering, TwoInstancesOfOnePinnedApplicationShareItsRank) {
  // All three "t" records share the pinned rank, so the name breaks the tie and then the input
  // position: 2 and 3 (both Term A), 1 (Term B), and last the unpinned 0.
  std::vector<SwitcherAppOrder> records = {rec("x", "Other", 1), rec("t", "Term B", 2), rec("t", "Term A", 3),
                                           rec("t", "Term A", 4)};
  for (const char* order : {"alphabetical", "dock", "recent"}) {
    auto result = SwitcherAppOrdering::indices(records, {"t"}, {}, order, {"com.apple.finder"});
    EXPECT_EQ(result, (std::vector<size_t>{2, 3, 1, 0})) << order;
  }
}

// --- Dock preferences from fixtures

PreferenceValue fromJson(const nlohmann::json& j) {
  // The integer test must come before the general number test, because is_number() also accepts
  // integers and would turn 3 into 3.0, losing the type that preference readers may check.
  if (j.is_boolean()) return PreferenceValue(j.get<bool>());
  if (j.is_number_integer()) return PreferenceValue(j.get<int64_t>());
  if (j.is_number()) return PreferenceValue(j.get<double>());
  if (j.is_string()) return PreferenceValue(j.get<std::string>());
  if (j.is_array()) {
    PreferenceValue::Array a;
    for (const auto& e : j) a.push_back(fromJson(e));
    return PreferenceValue(std::move(a));
  }
  // What remains is an object or null. Iterating null yields nothing, so it becomes an empty
  // dictionary.
  PreferenceValue::Dictionary d;
  for (auto it = j.begin(); it != j.end(); ++it) d.emplace(it.key(), fromJson(it.value()));
  return PreferenceValue(std::move(d));
}

// Loads a fixture as the preferences of the dock's domain. The top level must be a JSON object,
// since its keys become the preference keys.
MemoryPreferences dockFixture(const std::string& name) {
  std::ifstream in(std::string(VELKOR_FIXTURES) + "/dock/" + name);
  // An ASSERT would not compile in a function that returns a value. If the file can't be opened,
  // this records its name and the parse below then throws, which ends the test.
  EXPECT_TRUE(in.good()) << name;
  auto json = nlohmann::json::parse(in);
  std::map<std::string, PreferenceValue> values;
  for (auto it = json.begin(); it != json.end(); ++it) values.emplace(it.key(), fromJson(it.value()));
  return MemoryPreferences(DockAppOrder::domain, std::move(values));
}

TEST(DockAppOrder, ReadsTilesFromPreferenceFixtures) {
  struct Case {
    const char* fixture;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // Broken tiles skipped, repeats keep their first place, Finder stays first.
      {"repeated-and-broken-tiles.json",
       {"com.apple.finder", "com.example.mail", "com.example.editor", "com.example.player"}},
      {"recents-hidden.json", {"com.apple.finder", "com.example.mail"}},
      {"recents-flag-not-boolean.json", {"com.apple.finder", "com.example.mail", "com.example.player"}},
      // One element that is not a dictionary voids the whole value.
      {"persistent-not-all-dictionaries.json", {"com.apple.finder", "com.example.player"}},
  };
  // The preferences are a local of each round, because current() takes a pointer and they must
  // stay alive during the call.
  for (const auto& c : cases) {
    auto prefs = dockFixture(c.fixture);
    EXPECT_EQ(DockAppOrder::current(&prefs), c.expected) << c.fixture;
  }
}

TEST(DockAppOrder, IdentifiersOfWronglyTypedValues) {
  using Array = PreferenceValue::Array;
  using Dict = PreferenceValue::Dictionary;
  // Builds the nesting a tile is read from: a "tile-data" dictionary holding "bundle-identifier".
  auto tile = [](std::string id) { return PreferenceValue(Dict{{"tile-data", Dict{{"bundle-identifier", id}}}}); };
  EXPECT_EQ(DockAppOrder::identifiers(std::nullopt, std::nullopt, true),
            (std::vector<std::string>{"com.apple.finder"}));
  // Values that are present but not arrays count as having no tiles, the same as missing ones.
  EXPECT_EQ(DockAppOrder::identifiers(PreferenceValue("text"), PreferenceValue(int64_t{3}), true),
            (std::vector<std::string>{"com.apple.finder"}));
  // With false as the third argument the second list is ignored, so "b" does not appear.
  EXPECT_EQ(DockAppOrder::identifiers(PreferenceValue(Array{tile("a")}), PreferenceValue(Array{tile("b")}), false),
            (std::vector<std::string>{"com.apple.finder", "a"}));
  EXPECT_EQ(DockAppOrder::identifiers(PreferenceValue(Array{}), PreferenceValue(Array{tile("b"), tile("b")}), true),
            (std::vector<std::string>{"com.apple.finder", "b"}));
}

// --- The routine over running applications

std::shared_ptr<FakeApplication> app(int32_t pid, std::optional<std::string> bundle, std::string name) {
  // Returns the concrete fake type so that a test can set further fields afterwards, such as the
  // executable.
  auto a = std::make_shared<FakeApplication>();
  a->pid = pid;
  a->bundle = std::move(bundle);
  a->name = std::move(name);
  return a;
}

TEST(OrderedApplications, ReturnsEveryApplicationOnceInSwitcherOrder) {
  auto finder = app(10, "com.apple.finder", "Finder");
  auto mail = app(11, "com.example.mail", "Mail");
  auto editor = app(12, "com.example.editor", "Editor");
  // Has no usable pid, bundle or name, and must still appear exactly once in each result.
  auto keyless = app(0, std::nullopt, "");
  std::vector<RunningApplicationRef> apps = {finder, mail, editor, keyless};

  ApplicationOrderInputs inputs;
  inputs.recent = {RecentApplicationKey::process(12), RecentApplicationKey::process(10)};
  auto prefs = dockFixture("recents-hidden.json");
  // Only the address is stored, so prefs has to outlive the calls below.
  inputs.dock = &prefs;

  EXPECT_EQ(orderedApplications(apps, mail, "recent", inputs),
            (std::vector<RunningApplicationRef>{mail, editor, finder, keyless}));
  // Finder and Mail come from the fixture's tiles, Editor follows by recency, and the keyless
  // application is left for last.
  EXPECT_EQ(orderedApplications(apps, mail, "dock", inputs),
            (std::vector<RunningApplicationRef>{finder, mail, editor, keyless}));
  // The empty name sorts before the others.
  EXPECT_EQ(orderedApplications(apps, mail, "alphabetical", inputs),
            (std::vector<RunningApplicationRef>{keyless, editor, finder, mail}));
  // The same application object, not an equal-looking one, is the frontmost.
  auto lookalike = app(11, "com.example.mail", "Mail");
  // The lookalike is not an element of apps, so nobody leads as frontmost: pids 12 and 10 come by
  // recency, then the empty name before Mail.
  EXPECT_EQ(orderedApplications(apps, lookalike, "recent", inputs),
            (std::vector<RunningApplicationRef>{editor, finder, keyless, mail}));
}

TEST(OrderedApplications, ApplicationWithoutNumberFindsItsRecencyEntryByBundleAndExecutable) {
  auto a = app(-1, "com.example.tool", "Tool");
  // The path differs in spelling from the recency entry's; resolving "./" and "bin/../" gives
  // /opt/tool/bin/tool, and only then do the two match.
  a->executable = "/opt/tool/./bin/../bin/tool";
  auto b = app(20, "com.example.b", "B");
  ApplicationOrderInputs inputs;
  inputs.recent = {RecentApplicationKey::application("com.example.tool", "/opt/tool/bin/tool")};
  // B is first both in the input and by name, so Tool can lead only if its recency entry was
  // found.
  EXPECT_EQ(orderedApplications({b, a}, nullptr, "recent", inputs), (std::vector<RunningApplicationRef>{a, b}));
}

}  // namespace
}  // namespace velkor
