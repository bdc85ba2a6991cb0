// The Space rules against the simulated desktop: its layout and window list
// come through the same loosely typed interfaces as on a real desktop.
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "platform/sim/SimDesktop.h"
#include "spaces/ActiveSpaceMembership.h"
#include "spaces/ColdWindowCandidates.h"
#include "spaces/SpaceMembershipReader.h"
#include "spaces/SpaceWindowIdentity.h"

namespace velkor {
namespace {

// Runs the Space rules on a simulated desktop with one process, two displays and five windows. The
// fixture builds a fresh desktop for each test, and readers made from it query it live, so a Space
// switch shows in the next read. The rules get the shown Spaces and a window's Spaces through two
// lambdas, which lets a test change the desktop between their calls.
constexpr int32_t notes = 100;

SimScenario scenario() {
  SimScenario s;
  s.processes = {{notes, 501, "/Applications/Notes.app/Contents/MacOS/Notes", 1000, 0, false}};
  SimAppSpec app;
  app.pid = notes;
  app.bundleId = "local.notes";
  app.name = "Notes";
  s.applications = {app};
  SimDisplaySpec main;
  main.id = 1;
  main.identifier = "Main";
  main.main = true;
  main.spaces = {
      {11, 0, "11111111-1111-4111-8111-111111111111"}, {12, 0, "12121212-1212-4121-8121-121212121212"}, {14, 4, ""}};
  main.currentSpace = 11;
  SimDisplaySpec side;
  side.id = 2;
  side.identifier = "Side";
  side.bounds = Rect{{1440, 0}, {1920, 1080}};
  side.spaces = {{21, 0, "21212121-2121-4212-8212-212121212121"}};
  side.currentSpace = 21;
  s.displays = {main, side};
  // The title goes in twice, so the element and the window server report the same text.
  auto window = [](uint32_t id, std::string title, std::vector<uint64_t> spaces) {
    SimWindowSpec w;
    w.id = id;
    w.pid = notes;
    w.title = title;
    w.serverTitle = title;
    w.spaces = std::move(spaces);
    return w;
  };
  // With 11 and 21 shown, 501 is on a shown Space, 502 and 503 are on hidden ones, 504 is on one
  // of each, and 505 lists none.
  s.windows = {window(501, "Shown", {11}), window(502, "  Elsewhere ", {12}), window(503, "Full screen", {14}),
               window(504, "Two Spaces", {12, 21}), window(505, "Everywhere", {})};
  return s;
}

// The window server's list as records (the model's own reader does the same
// with more checks; here only the fields the rules read).
std::optional<std::vector<ScreenWindowSnapshot>> snapshot(const WindowServer& server) {
  auto list = server.windowList();
  // A failed read stays distinct from an empty list.
  if (!list) return std::nullopt;
  std::vector<ScreenWindowSnapshot> out;
  for (const auto& entry : *list) {
    ScreenWindowSnapshot s;
    // The owner is looked up without a check for a missing key; the other fields stay unset when
    // theirs is absent.
    s.pid = entry.at(windowkey::ownerPid).int32().value_or(0);
    if (auto it = entry.find(windowkey::bounds); it != entry.end()) s.frame = rectFromDictionary(it->second);
    if (auto it = entry.find(windowkey::isOnscreen); it != entry.end()) s.onScreen = it->second.boolean();
    if (auto it = entry.find(windowkey::number); it != entry.end()) s.windowID = it->second.uint32();
    if (auto it = entry.find(windowkey::name); it != entry.end() && it->second.string()) s.title = *it->second.string();
    out.push_back(s);
  }
  return out;
}

struct SimSpaces : ::testing::Test {
  // Declared before the desktop, whose initializer uses it: members are built in declaration
  // order.
  VirtualClock clock;
  std::shared_ptr<SimDesktop> desktop = SimDesktop::create(scenario(), clock);
  SpaceMembershipReader reader() {
    auto r = SpaceMembershipReader::create(desktop);
    EXPECT_TRUE(r.has_value());
    return *r;
  }
  // Flattens the per-display lists into one set: {11, 12, 14} and {21} become {11, 12, 14, 21}.
  SpaceIdSet switchable(const SpaceMembershipReader& r) {
    SpaceIdSet ids;
    auto displays = r.spaces(switchableSpaceTypes()).value();
    for (const auto& d : displays) ids.insert(d.spaces.begin(), d.spaces.end());
    return ids;
  }
};

TEST_F(SimSpaces, ReadsTheDesktopLayout) {
  auto r = reader();
  EXPECT_EQ(r.activeSpaces(), (SpaceIdSet{11, 21}));
  EXPECT_EQ(r.spaces(switchableSpaceTypes()), (std::vector<DesktopSpaces>{{"Main", {11, 12, 14}}, {"Side", {21}}}));
  auto persistent = r.persistentSpaces();
  ASSERT_TRUE(persistent.has_value());
  // One fewer than the four Spaces in the switchable list above.
  ASSERT_EQ(persistent->size(), 3u);
  EXPECT_EQ((*persistent)[1],
            (WorkspaceSpaceDescriptor{12, *Uuid::parse("12121212-1212-4121-8121-121212121212"), "Main"}));
  EXPECT_EQ(r.spaces(uint32_t{504}), (SpaceIdSet{12, 21}));

  // Only the display that holds Space 12 changes; the other keeps showing 21.
  desktop->switchToSpace(12);
  EXPECT_EQ(r.activeSpaces(), (SpaceIdSet{12, 21}));
}

TEST_F(SimSpaces, ReaderIsAbsentWhenTheDesktopLacksItsFunctions) {
  SimFunctions functions;
  // One missing function is enough for create to give no reader.
  functions.spacesForWindows = false;
  desktop->setFunctions(functions);
  EXPECT_FALSE(SpaceMembershipReader::create(desktop).has_value());

  auto s = scenario();
  // The connection is part of the scenario, so this case needs a desktop of its own.
  s.connectionId = 0;
  EXPECT_FALSE(SpaceMembershipReader::create(SimDesktop::create(s, clock)).has_value());
}

TEST_F(SimSpaces, MembershipAndColdCandidates) {
  auto r = reader();
  auto current = [&] { return r.activeSpaces(); };
  auto lookup = [&](uint32_t id) { return r.spaces(id); };
  // 504 counts as shown because one of its two Spaces, 21, is. The unlisted 999 gets no entry
  // rather than false.
  EXPECT_EQ(ActiveSpaceMembership::resolve({501, 502, 503, 504, 999}, current, lookup),
            (std::map<uint32_t, bool>{{501, true}, {502, false}, {503, false}, {504, true}}));

  auto server = snapshot(*desktop);
  ASSERT_TRUE(server.has_value());
  // 501 is passed in and also shown, 504 is on shown Space 21, and 505 has no Space, which leaves
  // 502 and 503.
  auto cold = ColdWindowCandidates::discover(notes, server, {501}, switchable(r), current, lookup);
  ASSERT_EQ(cold.size(), 2u);
  EXPECT_EQ(cold[0].id, 502u);
  // The scenario's title has spaces around it, so this checks the trimming.
  EXPECT_EQ(cold[0].title, "Elsewhere");
  EXPECT_EQ(cold[0].desktop, 12u);
  EXPECT_EQ(cold[1].id, 503u);
  EXPECT_EQ(cold[1].desktop, 14u);
}

TEST_F(SimSpaces, SpaceSwitchDuringTheWalkDropsTheCandidates) {
  auto r = reader();
  int calls = 0;
  auto current = [&] {
    auto shown = r.activeSpaces();
    // The first read returns {11, 21} and later ones {12, 21}; the rule must notice the difference
    // and return nothing.
    if (calls++ == 0) desktop->switchToSpace(12);  // the user switches right after the first read
    return shown;
  };
  auto lookup = [&](uint32_t id) { return r.spaces(id); };
  EXPECT_TRUE(ColdWindowCandidates::discover(notes, snapshot(*desktop), {501}, switchable(r), current, lookup).empty());
  // Counter and Space both go back, so that resolve meets the switch after its own first read.
  calls = 0;
  desktop->switchToSpace(11);
  EXPECT_TRUE(ActiveSpaceMembership::resolve({501, 502}, current, lookup).empty());
}

TEST_F(SimSpaces, WindowIdentityOfElements) {
  auto s = scenario();
  SimWindowSpec silent;
  silent.id = 506;
  silent.pid = notes;
  silent.title = std::string("Reports zero");
  silent.spaces = {11};
  // The element reports 0 although the window's id is 506; resolve must give no number, not 0.
  silent.axWindowNumber = 0;
  s.windows.push_back(silent);
  auto d = SimDesktop::create(s, clock);

  EXPECT_TRUE(SpaceWindowIdentity::isAvailable(*d));
  EXPECT_EQ(SpaceWindowIdentity::resolve(*d, d->windowElement(501)), 501u);
  EXPECT_EQ(SpaceWindowIdentity::resolve(*d, d->windowElement(506)), std::nullopt);
  EXPECT_EQ(SpaceWindowIdentity::resolve(*d, nullptr), std::nullopt);

  // Taken before the window closes, to test a reference that outlives its window.
  auto gone = d->windowElement(505);
  d->closeWindow(505);
  EXPECT_EQ(SpaceWindowIdentity::resolve(*d, gone), std::nullopt);

  SimFunctions functions;
  // The same window 501 resolved above, so only the missing function can explain the empty result.
  functions.windowNumber = false;
  d->setFunctions(functions);
  EXPECT_FALSE(SpaceWindowIdentity::isAvailable(*d));
  EXPECT_EQ(SpaceWindowIdentity::resolve(*d, d->windowElement(501)), std::nullopt);
}

}  // namespace
}  // namespace velkor
