// The window-server list, the Spaces answers and the screens of the simulated
// desktop: shapes, order, computed flags, raw answers and missing functions.
#include <gtest/gtest.h>

#include "platform/sim/SimDesktop.h"
#include "SimFixtures.h"

namespace velkor {
namespace {

// Each test gets a freshly loaded desktop. The clock is declared first because members are
// initialized in declaration order and loadDesktop takes it; the desktop is also destroyed before
// it.
class SimWindowServer : public ::testing::Test {
 protected:
  VirtualClock clock;
  std::shared_ptr<SimDesktop> desktop = test::loadDesktop(clock);
};

TEST_F(SimWindowServer, ListIsFrontToBackWithTheKeysReadersUse) {
  auto list = desktop->windowList();
  ASSERT_TRUE(list);
  std::vector<int64_t> numbers;
  for (auto& e : *list) numbers.push_back(*e.at(windowkey::number).int64());
  EXPECT_EQ(numbers, (std::vector<int64_t>{11, 21, 12, 13, 31, 41, 90}));

  auto& first = (*list)[0];
  EXPECT_EQ(first.at(windowkey::ownerPid), LooseValue(101));
  EXPECT_EQ(first.at(windowkey::layer), LooseValue(0));
  EXPECT_EQ(rectFromDictionary(first.at(windowkey::bounds)), (Rect{{100, 80}, {800, 600}}));
  // The kind matters as well as the value: loose values keep booleans apart from numbers, and the
  // flag loop below reads this key with boolean().
  EXPECT_TRUE(first.at(windowkey::isOnscreen).isBoolean());
  EXPECT_EQ(first.at(windowkey::name), LooseValue("notes.txt"));

  // The index is a position in the list above, so 0 to 4 stand for windows 11, 21, 12, 13 and 31.
  // A change to the stacking order in the loaded desktop shifts these rows.
  struct Expect {
    size_t index;
    bool onScreen;
  } flags[] = {{0, true},
               {1, true},
               {2, false /* minimized */},
               {3, false /* Space 7 not shown */},
               {4, true /* every Space */}};
  for (auto& f : flags) EXPECT_EQ(*(*list)[f.index].at(windowkey::isOnscreen).boolean(), f.onScreen) << f.index;
  // The window server keeps its own name where the element's title is no string.
  EXPECT_EQ((*list)[3].at(windowkey::name), LooseValue("Untitled"));
  // Index 6 is window 90, the last in the list, on a layer of its own.
  EXPECT_EQ((*list)[6].at(windowkey::layer), LooseValue(25));
}

// Three changes are made to the model before the list is read once. A closed window leaves the
// list, while a window of a hidden application stays in it and only loses its on-screen flag.
TEST_F(SimWindowServer, ListFollowsTheModel) {
  desktop->focusWindow(12);
  desktop->setHidden(102, true);
  desktop->closeWindow(31);
  auto list = desktop->windowList();
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[0].at(windowkey::number), LooseValue(12));
  for (auto& e : *list) {
    EXPECT_NE(e.at(windowkey::number), LooseValue(31));
    if (e.at(windowkey::number) == LooseValue(21)) {
      EXPECT_EQ(e.at(windowkey::isOnscreen), LooseValue(false));  // its application is hidden
    }
  }
}

TEST_F(SimWindowServer, RawAndMissingLists) {
  // An array holding one dictionary and one number. The raw value is handed out as it is, but the
  // typed list is all or nothing: one wrong element empties the whole answer instead of being
  // skipped.
  desktop->setRawWindowList(
      LooseValue(LooseArray{LooseValue(LooseDictionary{{windowkey::ownerPid, "101"}}), LooseValue(int64_t{5})}));
  EXPECT_TRUE(desktop->windowListValue());
  EXPECT_FALSE(desktop->windowList());  // not all dictionaries
  // The raw answer is taken back first, so that the empty results below are due to the function
  // that is switched off.
  desktop->setRawWindowList(std::nullopt);
  SimFunctions f;
  f.windowList = false;
  desktop->setFunctions(f);
  EXPECT_FALSE(desktop->windowListValue());
  EXPECT_FALSE(desktop->windowList());
}

// The dictionary must hold X, Y, Width and Height, each a real number. The refused inputs are a
// missing Height, a Height given as the string "4", a boolean X, and four numbers in an array
// without keys.
TEST(RectFromDictionary, NeedsFourNumbers) {
  EXPECT_EQ(rectFromDictionary(dictionaryFromRect(Rect{{1, 2}, {3, 4}})), (Rect{{1, 2}, {3, 4}}));
  EXPECT_FALSE(rectFromDictionary(LooseValue(LooseDictionary{{"X", 1}, {"Y", 2}, {"Width", 3}})));
  EXPECT_FALSE(rectFromDictionary(LooseValue(LooseDictionary{{"X", 1}, {"Y", 2}, {"Width", 3}, {"Height", "4"}})));
  EXPECT_FALSE(rectFromDictionary(LooseValue(LooseDictionary{{"X", true}, {"Y", 2}, {"Width", 3}, {"Height", 4}})));
  EXPECT_FALSE(rectFromDictionary(LooseValue(LooseArray{1, 2, 3, 4})));
}

// The answer is an array with one dictionary per display, holding the display's identifier, its
// current Space and the list of its Spaces. The checks walk down that nesting with find().
TEST_F(SimWindowServer, ManagedDisplaySpacesHaveTheWindowServersShape) {
  auto answer = desktop->managedDisplaySpaces();
  ASSERT_TRUE(answer && answer->isArray());
  const auto& displays = *answer->array();
  ASSERT_EQ(displays.size(), 2u);
  const auto& first = displays[0];
  EXPECT_EQ(*first.find(spacekey::displayIdentifier)->string(), "37D8832A-2D66-02CA-B9F7-8F30A301B230");
  EXPECT_EQ(first.find(spacekey::currentSpace)->find(spacekey::managedSpaceId)->uint64(), 3u);
  const auto& spaces = *first.find(spacekey::spaces)->array();
  ASSERT_EQ(spaces.size(), 3u);
  EXPECT_EQ(spaces[2].find(spacekey::type)->int64(), 4);
  EXPECT_EQ(spaces[2].find(spacekey::id64)->uint64(), 12u);
  EXPECT_FALSE(spaces[2].find(spacekey::id64)->isBoolean());
  EXPECT_EQ(*spaces[1].find(spacekey::uuid)->string(), "6B1E9D20-5C4A-4F3B-8E2D-7A6B5C4D3E2F");

  // displays, first and spaces refer into the earlier answer, so they must not be used once answer
  // is assigned again. The check after the switch starts from answer itself.
  ASSERT_TRUE(desktop->switchToSpace(7));
  answer = desktop->managedDisplaySpaces();
  EXPECT_EQ((*answer->array())[0].find(spacekey::currentSpace)->find(spacekey::managedSpaceId)->uint64(), 7u);
  EXPECT_FALSE(desktop->switchToSpace(999));
}

TEST_F(SimWindowServer, SpacesForWindows) {
  // Flattens the answer to plain ids. Their order follows the windows asked about, not the ids:
  // windows 21, 11 and 13 give 20, 3 and 7.
  auto ids = [&](std::vector<uint32_t> windows) {
    std::vector<uint64_t> out;
    // The answer needs a name: looping straight over the array of a temporary would leave the loop
    // reading a destroyed object.
    auto answer = desktop->spacesForWindows(kAllSpacesMask, windows);
    for (auto& v : *answer->array()) out.push_back(*v.uint64());
    return out;
  };
  EXPECT_EQ(ids({11}), (std::vector<uint64_t>{3}));
  EXPECT_EQ(ids({21, 11, 13}), (std::vector<uint64_t>{20, 3, 7}));
  // Space 12, the one with type 4 in the test above, is not among them.
  EXPECT_EQ(ids({31}), (std::vector<uint64_t>{3, 7, 20}));  // on every desktop Space
  // An unknown window adds nothing, and the answer is still an array, only an empty one.
  EXPECT_TRUE(ids({999}).empty());

  // A move that changes the window's Spaces is told; one to where it is, or
  // to no such Space, is not.
  int told = 0;
  // This fixture loads the desktop without a poster, so callbacks have run by the time the call
  // that caused them returns, and the counter can be read without draining a queue.
  desktop->subscribe(WorkspaceNotification::windowSpacesDidChange, [&](const WorkspaceEvent&) { ++told; });
  uint32_t moved[] = {11};
  ASSERT_TRUE(desktop->moveWindowsToSpace(moved, 7));
  EXPECT_EQ(ids({11}), (std::vector<uint64_t>{7}));
  EXPECT_EQ(told, 1);
  // True here means that the Space exists, not that anything moved; the count stays at 1.
  ASSERT_TRUE(desktop->moveWindowsToSpace(moved, 7));
  EXPECT_FALSE(desktop->moveWindowsToSpace(moved, 999));
  EXPECT_EQ(told, 1);

  // So is a minimize or a restore; one to the state the window is in is not.
  int changed = 0;
  desktop->subscribe(WorkspaceNotification::windowStatesDidChange, [&](const WorkspaceEvent&) { ++changed; });
  ASSERT_TRUE(desktop->setMinimized(11, true));
  ASSERT_TRUE(desktop->setMinimized(11, true));
  EXPECT_EQ(changed, 1);
  ASSERT_TRUE(desktop->setMinimized(11, false));
  EXPECT_EQ(changed, 2);

  // Raw answers let readers meet malformed data.
  desktop->setRawSpacesForWindow(11, LooseValue(LooseArray{true}));
  // moved still names window 11, whose answer is now an array with a boolean where an id belongs.
  // It comes through unconverted.
  auto raw = desktop->spacesForWindows(kAllSpacesMask, moved);
  EXPECT_TRUE(raw->array()->front().isBoolean());
  desktop->setRawManagedDisplaySpaces(LooseValue("not an array"));
  EXPECT_TRUE(desktop->managedDisplaySpaces()->isString());
}

TEST_F(SimWindowServer, MissingFunctionsAnswerNothing) {
  SimFunctions none;
  // With these four off, queries come back empty and requests return false.
  none.managedDisplaySpaces = none.spacesForWindows = none.moveWindows = none.switchSpace = false;
  desktop->setFunctions(none);
  uint32_t w[] = {11};
  EXPECT_FALSE(desktop->managedDisplaySpacesAvailable());
  EXPECT_FALSE(desktop->managedDisplaySpaces());
  EXPECT_FALSE(desktop->spacesForWindows(kAllSpacesMask, w));
  EXPECT_FALSE(desktop->moveWindowsToSpace(w, 7));
  EXPECT_FALSE(desktop->switchToSpace(7));
  // The current Spaces are still known, and the refused switch to 7 has left 3 in place on the
  // first display.
  EXPECT_EQ(desktop->currentSpaces(), (std::vector<uint64_t>{3, 20}));
}

// frame counts y upwards from the bottom of the main screen, bounds counts it downwards from the
// top. Both directions use the main screen's height: y becomes 900 - (y + height).
TEST_F(SimWindowServer, ScreensAreBottomLeftYUp) {
  auto screens = desktop->screens();
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0].frame, (Rect{{0, 0}, {1440, 900}}));
  // The 25 points missing from the height are at the top, so the origin stays at 0.
  EXPECT_EQ(screens[0].visibleFrame, (Rect{{0, 0}, {1440, 875}}));  // the menu bar is at the top
  EXPECT_TRUE(screens[0].isMain);
  EXPECT_EQ(screens[0].backingScale, 2);
  // Top-left y -180, height 1080: its bottom edge is 900 - (-180 + 1080) = 0.
  EXPECT_EQ(screens[1].frame, (Rect{{1440, 0}, {1920, 1080}}));
  EXPECT_EQ(screens[1].bounds, (Rect{{1440, -180}, {1920, 1080}}));
  EXPECT_FALSE(screens[1].isMain);
  EXPECT_EQ(screens[1].displayIdentifier, "9C4E1F77-0B3A-4D8E-A1F2-33C5D6E7F809");
  // A point has no height, so (200, 750) lies 900 - 750 = 150 below the top edge.
  EXPECT_EQ(desktop->pointerLocation(), (Point{200, 750}));
  const ScreenSpace space = desktop->space();
  // The flip is its own inverse: y 4 with height 6 becomes 900 - 10 = 890, and 900 - 896 gives 4
  // again.
  EXPECT_EQ(space.toGlobal(space.toServer(Rect{{3, 4}, {5, 6}})), (Rect{{3, 4}, {5, 6}}));
  EXPECT_EQ(space.toServer(screens[1].frame), screens[1].bounds);
}

}  // namespace
}  // namespace velkor
