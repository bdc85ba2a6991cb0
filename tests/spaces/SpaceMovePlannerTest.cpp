#include <gtest/gtest.h>

#include "spaces/SpaceMovePlanner.h"

namespace velkor {
namespace {

using Layout = std::vector<DesktopSpaces>;
namespace P = SpaceMovePlanner;

const Layout kAB{{"A", {11, 12, 13}}, {"B", {21}}};

TEST(SpaceMovePlanner, DestinationsCoverEveryDisplayAndNeighboursStayOnTheWindowsDisplay) {
  auto all = P::destinations(SpaceIdSet{12}, kAB);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::vector<SpaceMoveDestination>{{11, "A", 0, 0}, {13, "A", 0, 2}, {21, "B", 1, 0}}));
  EXPECT_EQ(P::destination(SpaceIdSet{12}, kAB, -1), 11u);
  EXPECT_EQ(P::destination(SpaceIdSet{12}, kAB, 1), 13u);
  EXPECT_EQ(P::destination(SpaceIdSet{13}, kAB, 1), std::nullopt) << "no jump to the next display";
  EXPECT_EQ(P::destination(SpaceIdSet{11}, kAB, -1), std::nullopt) << "no wrap-around";
  for (int d : {0, 2, -2}) EXPECT_EQ(P::destination(SpaceIdSet{12}, kAB, d), std::nullopt) << d;
  EXPECT_EQ(P::destinationSelected(SpaceIdSet{12}, kAB, 21), 21u);
  EXPECT_EQ(P::destinationSelected(SpaceIdSet{12}, kAB, 12), std::nullopt) << "its own Space is no destination";
  EXPECT_EQ(P::destinationSelected(SpaceIdSet{12}, kAB, 99), std::nullopt);
}

TEST(SpaceMovePlanner, AmbiguousLayoutsAndWindowsHaveNoDestinations) {
  struct Case {
    const char* name;
    std::optional<SpaceIdSet> source;
    std::optional<Layout> layout;
  };
  const Case cases[] = {
      {"window on two Spaces", SpaceIdSet{11, 12}, kAB},
      {"Spaces unknown", std::nullopt, kAB},
      {"window on no Space", SpaceIdSet{}, kAB},
      {"layout unknown", SpaceIdSet{12}, std::nullopt},
      {"Space shared by two displays", SpaceIdSet{12}, Layout{{"A", {11, 12}}, {"B", {11}}}},
      {"Space id 0", SpaceIdSet{12}, Layout{{"A", {0, 12}}}},
      {"empty display identifier", SpaceIdSet{12}, Layout{{"", {11, 12}}}},
      {"repeated display identifier", SpaceIdSet{12}, Layout{{"A", {11, 12}}, {"A", {21}}}},
      {"window's Space on no display", SpaceIdSet{99}, kAB},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(P::destinations(c.source, c.layout), std::nullopt) << c.name;
    EXPECT_EQ(P::destination(c.source, c.layout, 1), std::nullopt) << c.name;
  }
  EXPECT_EQ(P::destinations(SpaceIdSet{11}, Layout{{"A", {11}}}), std::vector<SpaceMoveDestination>{})
      << "a single desktop: no destination, but a valid layout";
}

TEST(SpaceMovePlanner, FullScreenAndConfirmation) {
  const Layout switchable{{"A", {11, 12, 13, 14}}, {"B", {21}}};
  EXPECT_TRUE(P::isFullScreen(SpaceIdSet{14}, kAB, switchable));
  EXPECT_FALSE(P::isFullScreen(SpaceIdSet{12}, kAB, switchable)) << "an ordinary desktop";
  EXPECT_FALSE(P::isFullScreen(SpaceIdSet{14}, kAB, Layout{{"A", {11, 12, 13, 14}}})) << "displays disagree";
  EXPECT_FALSE(P::isFullScreen(SpaceIdSet{14}, kAB, std::nullopt));

  EXPECT_TRUE(P::confirmed(SpaceIdSet{12}, 13, SpaceIdSet{13}));
  EXPECT_FALSE(P::confirmed(SpaceIdSet{12}, 13, SpaceIdSet{12, 13})) << "on the target and another Space";
  EXPECT_FALSE(P::confirmed(SpaceIdSet{12}, 12, SpaceIdSet{12})) << "the Space it started on";
  EXPECT_FALSE(P::confirmed(SpaceIdSet{12}, 0, SpaceIdSet{0}));
  EXPECT_FALSE(P::confirmed(SpaceIdSet{12}, 13, std::nullopt));
}

}  // namespace
}  // namespace velkor
