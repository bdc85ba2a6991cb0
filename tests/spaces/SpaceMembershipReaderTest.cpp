#include "spaces/SpaceMembershipReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "spaces/FakeSpacesSource.h"

namespace velkor {
namespace {

using testing::DisplaySpec;
using testing::FakeSpacesSource;
using testing::LayoutSpec;
using testing::spaceEntry;
using testing::standardLayout;

const Uuid u1 = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Uuid u2 = *Uuid::parse("22222222-2222-4222-8222-222222222222");
const Uuid u3 = *Uuid::parse("33333333-3333-4333-8333-333333333333");

struct Fixture {
  std::shared_ptr<FakeSpacesSource> source = std::make_shared<FakeSpacesSource>();
  SpaceMembershipReader reader() const {
    auto r = SpaceMembershipReader::create(source);
    EXPECT_TRUE(r.has_value());
    return *r;
  }
  SpaceMembershipReader with(const LayoutSpec& layout) {
    source->layout = layout.build();
    return reader();
  }
};

TEST(SpaceMembershipReaderCreate, AbsentWithoutFunctionsOrConnection) {
  struct Case {
    const char* name;
    std::function<void(FakeSpacesSource&)> bend;
    bool present;
  } cases[] = {
      {"all there", [](FakeSpacesSource&) {}, true},
      {"connection 1", [](FakeSpacesSource& s) { s.connection = 1; }, true},
      {"connection 0", [](FakeSpacesSource& s) { s.connection = 0; }, false},
      {"negative connection", [](FakeSpacesSource& s) { s.connection = -4; }, false},
      {"layout function missing", [](FakeSpacesSource& s) { s.layoutAvailable = false; }, false},
      {"membership function missing", [](FakeSpacesSource& s) { s.membershipAvailable = false; }, false},
  };
  for (const auto& c : cases) {
    auto source = std::make_shared<FakeSpacesSource>();
    c.bend(*source);
    auto reader = SpaceMembershipReader::create(source);
    EXPECT_EQ(reader.has_value(), c.present) << c.name;
    if (reader) {
      EXPECT_EQ(reader->connection(), source->connection) << c.name;
    }
  }
  EXPECT_FALSE(SpaceMembershipReader::create(nullptr).has_value());
}

TEST(SpaceMembershipReader, ReadsAWellFormedLayout) {
  Fixture f;
  auto reader = f.with(standardLayout());
  EXPECT_EQ(reader.activeSpaces(), (SpaceIdSet{1, 3}));
  EXPECT_EQ(reader.spaces(switchableSpaceTypes()), (std::vector<DesktopSpaces>{{"Main", {1, 5, 2}}, {"Side", {3}}}));
  EXPECT_EQ(reader.spaces(desktopSpaceTypes()), (std::vector<DesktopSpaces>{{"Main", {1, 2}}, {"Side", {3}}}));
  EXPECT_EQ(reader.spaces(SpaceTypeSet{SpaceType::fullScreen}),
            (std::vector<DesktopSpaces>{{"Main", {5}}, {"Side", {}}}));
  EXPECT_EQ(reader.spaces(SpaceTypeSet{}), (std::vector<DesktopSpaces>{{"Main", {}}, {"Side", {}}}));
  // A braced type list reads the layout; it is not taken for window number 0.
  EXPECT_EQ(reader.spaces({SpaceType::desktop}), (std::vector<DesktopSpaces>{{"Main", {1, 2}}, {"Side", {3}}}));
  EXPECT_EQ(reader.persistentSpaces(),
            (std::vector<WorkspaceSpaceDescriptor>{{1, u1, "Main"}, {2, u2, "Main"}, {3, u3, "Side"}}));
}

enum class Outcome { rejected, unchanged };
constexpr auto R = Outcome::rejected;
constexpr auto U = Outcome::unchanged;

// One malformation, and what it does to each reader of the layout.
struct Malformation {
  const char* name;
  std::function<void(LayoutSpec&)> bend;
  Outcome active, switchable, persistent;
};

LooseValue dict(LooseDictionary d) { return LooseValue(std::move(d)); }
LooseValue current(LooseValue id) { return dict({{spacekey::managedSpaceId, std::move(id)}}); }

TEST(SpaceMembershipReader, MalformedLayoutIsRejectedWhole) {
  const Malformation cases[] = {
      // The answer as a whole.
      {"no answer", [](LayoutSpec& l) { l.wholeAnswer = std::optional<LooseValue>(); }, R, R, R},
      {"answer is a dictionary", [](LayoutSpec& l) { l.wholeAnswer = std::optional<LooseValue>(dict({})); }, R, R, R},
      {"answer is a number", [](LayoutSpec& l) { l.wholeAnswer = std::optional<LooseValue>(LooseValue(3)); }, R, R, R},
      {"empty array", [](LayoutSpec& l) { l.displays.clear(); }, R, R, R},
      {"display entry is a string",
       [](LayoutSpec& l) {
         auto good = *l.build();
         auto list = *good.array();
         list.push_back(LooseValue("Display"));
         l.wholeAnswer = std::optional<LooseValue>(LooseValue(list));
       },
       R, R, R},
      {"empty display dictionary",
       [](LayoutSpec& l) {
         l.displays.push_back(DisplaySpec{{}, {}, {}, true});
       },
       R, R, R},
      // "Current Space" and its id.
      {"no Current Space", [](LayoutSpec& l) { l.displays[1].fields.erase(spacekey::currentSpace); }, R, U, U},
      {"Current Space is a number", [](LayoutSpec& l) { l.displays[1].fields[spacekey::currentSpace] = LooseValue(3); },
       R, U, U},
      {"Current Space is empty", [](LayoutSpec& l) { l.displays[1].fields[spacekey::currentSpace] = dict({}); }, R, U,
       U},
      {"ManagedSpaceID missing",
       [](LayoutSpec& l) {
         l.displays[1].fields[spacekey::currentSpace] = dict({{"uuid", LooseValue("x")}});
       },
       R, U, U},
      {"ManagedSpaceID is a boolean",
       [](LayoutSpec& l) { l.displays[1].fields[spacekey::currentSpace] = current(LooseValue(true)); }, R, U, U},
      {"ManagedSpaceID is 0",
       [](LayoutSpec& l) { l.displays[0].fields[spacekey::currentSpace] = current(LooseValue(0)); }, R, U, U},
      {"ManagedSpaceID reads as 0",
       [](LayoutSpec& l) { l.displays[0].fields[spacekey::currentSpace] = current(LooseValue(0.5)); }, R, U, U},
      {"ManagedSpaceID is a string",
       [](LayoutSpec& l) { l.displays[0].fields[spacekey::currentSpace] = current(LooseValue("1")); }, R, U, U},
      // "Display Identifier".
      {"no Display Identifier", [](LayoutSpec& l) { l.displays[1].fields.erase(spacekey::displayIdentifier); }, U, R,
       R},
      {"empty Display Identifier",
       [](LayoutSpec& l) { l.displays[1].fields[spacekey::displayIdentifier] = LooseValue(""); }, U, R, R},
      {"numeric Display Identifier",
       [](LayoutSpec& l) { l.displays[1].fields[spacekey::displayIdentifier] = LooseValue(2); }, U, R, R},
      {"repeated Display Identifier",
       [](LayoutSpec& l) { l.displays[1].fields[spacekey::displayIdentifier] = LooseValue("Main"); }, U, R, R},
      // "Spaces".
      {"no Spaces", [](LayoutSpec& l) { l.displays[0].omitSpaces = true; }, U, R, R},
      {"Spaces is a dictionary", [](LayoutSpec& l) { l.displays[0].spacesValue = dict({}); }, U, R, R},
      {"a Space is a number",
       [](LayoutSpec& l) {
         l.displays[0].spacesValue = LooseValue(LooseArray{dict(spaceEntry(0, 1)), LooseValue(2)});
       },
       U, R, R},
      {"empty Space dictionary", [](LayoutSpec& l) { l.displays[0].spaces.push_back({}); }, U, R, R},
      // "type": every Space needs one, whatever its kind.
      {"full-screen Space without type", [](LayoutSpec& l) { l.displays[0].spaces[1].erase(spacekey::type); }, U, R, R},
      {"type is a boolean", [](LayoutSpec& l) { l.displays[0].spaces[0][spacekey::type] = LooseValue(false); }, U, R,
       R},
      {"type is a string", [](LayoutSpec& l) { l.displays[0].spaces[0][spacekey::type] = LooseValue("0"); }, U, R, R},
      // "id64" of a wanted Space.
      {"desktop without id64", [](LayoutSpec& l) { l.displays[0].spaces[2].erase(spacekey::id64); }, U, R, R},
      {"id64 is 0", [](LayoutSpec& l) { l.displays[0].spaces[2][spacekey::id64] = LooseValue(0); }, U, R, R},
      {"id64 is a boolean", [](LayoutSpec& l) { l.displays[0].spaces[2][spacekey::id64] = LooseValue(true); }, U, R, R},
      {"id64 is a string", [](LayoutSpec& l) { l.displays[0].spaces[2][spacekey::id64] = LooseValue("2"); }, U, R, R},
      {"id64 repeated across displays", [](LayoutSpec& l) { l.displays[1].spaces[0][spacekey::id64] = LooseValue(2); },
       U, R, R},
      {"id64 repeated on one display", [](LayoutSpec& l) { l.displays[0].spaces[2][spacekey::id64] = LooseValue(1); },
       U, R, R},
      // Full-screen Spaces matter to the switchable set only.
      {"full-screen Space without id64", [](LayoutSpec& l) { l.displays[0].spaces[1].erase(spacekey::id64); }, U, R, U},
      {"full-screen id64 repeats a desktop's",
       [](LayoutSpec& l) { l.displays[0].spaces[1][spacekey::id64] = LooseValue(3); }, U, R, U},
      // UUIDs matter to remembered desktops only.
      {"uuid repeated on two desktops",
       [](LayoutSpec& l) {
         l.displays[1].spaces[0][spacekey::uuid] = LooseValue("22222222-2222-4222-8222-222222222222");
       },
       U, U, R},
      {"uuid repeated in another letter case",
       [](LayoutSpec& l) {
         l.displays[0].spaces[0][spacekey::uuid] = LooseValue("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
         l.displays[0].spaces[2][spacekey::uuid] = LooseValue("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
       },
       U, U, R},
  };

  const auto expectedActive = SpaceIdSet{1, 3};
  const auto expectedSwitchable = std::vector<DesktopSpaces>{{"Main", {1, 5, 2}}, {"Side", {3}}};
  const auto expectedPersistent =
      std::vector<WorkspaceSpaceDescriptor>{{1, u1, "Main"}, {2, u2, "Main"}, {3, u3, "Side"}};

  for (const auto& c : cases) {
    Fixture f;
    auto layout = standardLayout();
    c.bend(layout);
    auto reader = f.with(layout);
    auto active = reader.activeSpaces();
    auto switchable = reader.spaces(switchableSpaceTypes());
    auto persistent = reader.persistentSpaces();
    if (c.active == R)
      EXPECT_FALSE(active.has_value()) << c.name;
    else
      EXPECT_EQ(active, expectedActive) << c.name;
    if (c.switchable == R)
      EXPECT_FALSE(switchable.has_value()) << c.name;
    else
      EXPECT_EQ(switchable, expectedSwitchable) << c.name;
    if (c.persistent == R)
      EXPECT_FALSE(persistent.has_value()) << c.name;
    else
      EXPECT_EQ(persistent, expectedPersistent) << c.name;
  }
}

TEST(SpaceMembershipReader, ActiveSpacesCollapseRepeatsAndReadIdsUnsigned) {
  Fixture f;
  auto layout = standardLayout();
  // Two displays showing one Space; an id beyond the signed range.
  layout.displays[1].fields[spacekey::currentSpace] = current(LooseValue(1));
  DisplaySpec third;
  third.fields = {{spacekey::currentSpace, current(LooseValue(int64_t{-2}))}};
  third.omitSpaces = true;
  layout.displays.push_back(third);
  EXPECT_EQ(f.with(layout).activeSpaces(), (SpaceIdSet{1, 0xFFFFFFFFFFFFFFFEull}));
}

TEST(SpaceMembershipReader, SpacesOfOtherTypesDoNotNeedIds) {
  Fixture f;
  auto layout = standardLayout();
  layout.displays[0].spaces[1].erase(spacekey::id64);
  layout.displays[0].spaces.push_back(spaceEntry(2, 0));  // a kind the system never uses
  auto reader = f.with(layout);
  EXPECT_EQ(reader.spaces(desktopSpaceTypes()), (std::vector<DesktopSpaces>{{"Main", {1, 2}}, {"Side", {3}}}));
  EXPECT_EQ(reader.spaces(SpaceTypeSet{}), (std::vector<DesktopSpaces>{{"Main", {}}, {"Side", {}}}));
}

TEST(SpaceMembershipReader, PersistentSpacesSkipDesktopsWithoutUsableUuid) {
  struct Case {
    const char* name;
    std::optional<LooseValue> uuid;  // none: key missing
  } cases[] = {
      {"missing", std::nullopt},
      {"not a string", LooseValue(12)},
      {"malformed", LooseValue("22222222-2222-4222-8222")},
      {"braced", LooseValue("{22222222-2222-4222-8222-222222222222}")},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto layout = standardLayout();
    if (c.uuid)
      layout.displays[0].spaces[2][spacekey::uuid] = *c.uuid;
    else
      layout.displays[0].spaces[2].erase(spacekey::uuid);
    EXPECT_EQ(f.with(layout).persistentSpaces(),
              (std::vector<WorkspaceSpaceDescriptor>{{1, u1, "Main"}, {3, u3, "Side"}}))
        << c.name;
  }
  // Every desktop without a uuid: present and empty, not absent.
  Fixture f;
  auto layout = standardLayout();
  for (auto& d : layout.displays)
    for (auto& s : d.spaces) s.erase(spacekey::uuid);
  auto persistent = f.with(layout).persistentSpaces();
  ASSERT_TRUE(persistent.has_value());
  EXPECT_TRUE(persistent->empty());
}

TEST(SpaceMembershipReader, SpacesForOneWindow) {
  struct Case {
    const char* name;
    std::optional<LooseValue> answer;
    std::optional<SpaceIdSet> expected;
  } cases[] = {
      {"one Space", LooseValue(LooseArray{LooseValue(4)}), SpaceIdSet{4}},
      {"several, repeats collapse", LooseValue(LooseArray{LooseValue(4), LooseValue(9), LooseValue(4)}),
       SpaceIdSet{4, 9}},
      {"no answer", std::nullopt, std::nullopt},
      {"not an array", LooseValue(4), std::nullopt},
      {"empty array", LooseValue(LooseArray{}), std::nullopt},
      {"a boolean element", LooseValue(LooseArray{LooseValue(4), LooseValue(true)}), std::nullopt},
      {"a zero element", LooseValue(LooseArray{LooseValue(4), LooseValue(0)}), std::nullopt},
      {"a string element", LooseValue(LooseArray{LooseValue("4")}), std::nullopt},
      {"a dictionary element", LooseValue(LooseArray{LooseValue(LooseDictionary{})}), std::nullopt},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.source->windowSpaces[42] = c.answer;
    auto reader = f.reader();
    EXPECT_EQ(reader.spaces(uint32_t{42}), c.expected) << c.name;
    ASSERT_EQ(f.source->membershipCalls.size(), 1u) << c.name;
    EXPECT_EQ(f.source->membershipCalls[0].first, 7) << c.name;
    EXPECT_EQ(f.source->membershipCalls[0].second, std::vector<uint32_t>{42}) << c.name;
  }
}

TEST(SpaceMembershipReader, WindowZeroIsNeverAskedFor) {
  Fixture f;
  f.source->windowSpaces[0] = LooseValue(LooseArray{LooseValue(4)});
  EXPECT_FALSE(f.reader().spaces(uint32_t{0}).has_value());
  EXPECT_TRUE(f.source->membershipCalls.empty());
}

TEST(SpaceMembershipReader, EveryCallReadsAfresh) {
  Fixture f;
  auto reader = f.with(standardLayout());
  EXPECT_EQ(reader.activeSpaces(), (SpaceIdSet{1, 3}));
  auto layout = standardLayout();
  layout.displays[0].fields[spacekey::currentSpace] = current(LooseValue(2));
  f.source->layout = layout.build();
  EXPECT_EQ(reader.activeSpaces(), (SpaceIdSet{2, 3}));
  EXPECT_EQ(f.source->layoutCalls, 2);
}

}  // namespace
}  // namespace velkor
