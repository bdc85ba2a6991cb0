// The pure selection rules: visible rows, numbers, search modifiers, jumps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/NavigationJump.h"
#include "core/SwitcherSelection.h"

namespace velkor {
namespace {

using ::testing::ElementsAre;

// Checks static functions over plain vectors and optionals, so no desktop, session or event loop
// is involved. Rows are described by one application number each, and answers are row indices,
// with nullopt where no row qualifies. What number() makes of a key is what index() takes as a
// position in a list of visible rows. Cases sit in tables, and since EXPECT does not stop a test,
// one failing line still lets the remaining ones run.
TEST(SwitcherSelectionTest, VisibleIndices) {
  struct Case {
    std::vector<int32_t> apps;
    std::optional<int32_t> expanded;
    // Flat turns off the folding to one row per application, and repeated matches then stay too:
    // {5, 2, 9, 2} loses only the 9 and gives {5, 2, 2}.
    bool flat;
    std::optional<std::vector<int>> matches;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      // One row per application; the expanded one shows all of its rows.
      {{1, 1, 1, 2}, 1, false, std::nullopt, {0, 1, 2, 3}},
      {{1, 1, 1, 2}, std::nullopt, false, std::nullopt, {0, 3}},
      // Ranked matches keep their order; out-of-range indices are dropped;
      // rows 2 and 5 share an application.
      {{1, 2, 3, 4, 5, 3}, std::nullopt, false, std::vector<int>{5, 2, 9, 2}, {5}},
      {{1, 2, 3, 4, 5, 3}, std::nullopt, true, std::vector<int>{5, 2, 9, 2}, {5, 2, 2}},
      {{7, 7, 8}, std::nullopt, true, std::nullopt, {0, 1, 2}},
      {{}, std::nullopt, false, std::nullopt, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SwitcherSelection::visibleIndices(c.apps, c.expanded, c.flat, c.matches), c.expected);
}

TEST(SwitcherSelectionTest, NumberKeysAndBadgeNumbers) {
  // The codes do not rise with the numbers: 23 gives 5 but 22 gives 6, so no plain subtraction can
  // replace the mapping. 29 gives 10, not 0.
  const std::vector<std::pair<int64_t, std::optional<int>>> table = {{18, 1},
                                                                     {19, 2},
                                                                     {20, 3},
                                                                     {21, 4},
                                                                     {23, 5},
                                                                     {22, 6},
                                                                     {26, 7},
                                                                     {28, 8},
                                                                     {25, 9},
                                                                     {29, 10},
                                                                     {24, std::nullopt},
                                                                     {0, std::nullopt}};
  for (const auto& [key, number] : table) EXPECT_EQ(SwitcherSelection::number(key), number) << key;
  const std::vector<int> visible{4, 7, 9};
  // Numbers count from 1, and the result is the row stored at that place, not the place itself: 3
  // picks the third entry, 9.
  EXPECT_EQ(SwitcherSelection::index(1, visible), 4);
  EXPECT_EQ(SwitcherSelection::index(3, visible), 9);
  EXPECT_EQ(SwitcherSelection::index(4, visible), std::nullopt);
  EXPECT_EQ(SwitcherSelection::index(0, visible), std::nullopt);
  // Twelve rows are visible, yet 11 is refused, so the length of the list is not the only limit.
  EXPECT_EQ(SwitcherSelection::index(11, std::vector<int>(12, 0)), std::nullopt);
}

TEST(SwitcherSelectionTest, SearchNumberModifier) {
  // The argument holds the bits already taken. The results fit choosing the lowest free one of
  // 0x40000, 0x80000 and 0x100000, and with all three taken there is none to offer.
  EXPECT_EQ(SwitcherSelection::searchNumberModifier(0x100000)->symbol, "\u2303");
  EXPECT_EQ(SwitcherSelection::searchNumberModifier(0x40000 | 0x80000)->symbol, "\u2318");
  EXPECT_EQ(SwitcherSelection::searchNumberModifier(0x40000)->flag, 0x80000u);
  EXPECT_EQ(SwitcherSelection::searchNumberModifier(0x40000 | 0x80000 | 0x100000), std::nullopt);
}

TEST(SwitcherSelectionTest, SingleWindowIndex) {
  // One window row and one placeholder row of the application.
  EXPECT_EQ(SwitcherSelection::singleWindowIndex(5, {5, 5, 6}, {false, true, true}, std::nullopt), 1);
  EXPECT_EQ(SwitcherSelection::singleWindowIndex(5, {5, 5}, {true, true}, std::nullopt), std::nullopt);
  // The last argument narrows the rows: row 1 is the application's only window but its entry is
  // false, while row 0 passes and is a placeholder.
  EXPECT_EQ(SwitcherSelection::singleWindowIndex(5, {5, 5}, {false, true}, std::vector<bool>{true, false}),
            std::nullopt);
  // Row 0 would qualify by itself, but the vectors differ in length, and that gives no result.
  EXPECT_EQ(SwitcherSelection::singleWindowIndex(5, {5}, {true, false}, std::nullopt), std::nullopt);
}

TEST(NavigationJumpTest, Destinations) {
  using D = NavigationJump::Direction;
  const std::vector<int32_t> stops{1, 1, 2, 2, 3};
  struct Case {
    std::optional<int> selected;
    D direction;
    std::optional<int> expected;
  };
  // Going back lands on the nearest row of the previous application, its last one: from 4 to 3,
  // not 2. Going forward lands on the first row and wraps from the last application to 0. The
  // index 9 is past the end and acts like no selection.
  const std::vector<Case> cases = {
      {0, D::nextApplication, 2},
      {4, D::previousApplication, 3},
      {2, D::previousApplication, 1},
      {4, D::nextApplication, 0},
      {std::nullopt, D::previousApplication, 4},
      {std::nullopt, D::nextApplication, 0},
      {3, D::first, 0},
      {0, D::last, 4},
      {9, D::nextApplication, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(NavigationJump::destination(stops, c.selected, c.direction), c.expected);
  // With a single application there is nowhere to jump, so the selection stays at 1 instead of
  // wrapping to row 0.
  EXPECT_EQ(NavigationJump::destination({7, 7, 7}, 1, D::nextApplication), 1);
  EXPECT_EQ(NavigationJump::destination({7}, 0, D::previousApplication), 0);
  EXPECT_EQ(NavigationJump::destination({}, 0, D::first), std::nullopt);
}

}  // namespace
}  // namespace velkor
