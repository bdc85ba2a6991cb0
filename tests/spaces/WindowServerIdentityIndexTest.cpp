#include "spaces/WindowServerIdentityIndex.h"

#include <gtest/gtest.h>

#include "spaces/RectValidity.h"

namespace velkor {
namespace {

Rect indexRect(double x, double y, double w, double h) { return Rect{{x, y}, {w, h}}; }

ScreenWindowSnapshot entry(int32_t pid, std::optional<uint32_t> id, std::optional<bool> onScreen = true,
                           std::optional<Rect> frame = indexRect(0, 0, 100, 100)) {
  return {pid, frame, onScreen, id, std::nullopt};
}

TEST(WindowServerIdentityIndex, NumbersListedTwiceBelongToNoOne) {
  WindowServerIdentityIndex index(
      {entry(10, 1), entry(10, 2), entry(20, 2), entry(30, std::nullopt), entry(10, 3), entry(10, 3)}, false);
  EXPECT_EQ(index.owners, (std::unordered_map<uint32_t, int32_t>{{1, 10}, {2, 10}, {3, 10}}));
  EXPECT_EQ(index.duplicates, (std::unordered_set<uint32_t>{2, 3}));
  struct Row {
    uint32_t id;
    int32_t pid;
    bool owned;
  } rows[] = {
      {1, 10, true},   // unique and its own
      {1, 20, false},  // another process
      {2, 10, false},  // first owner of a duplicate
      {2, 20, false},  // later owner of a duplicate
      {3, 10, false},  // listed twice by the same process
      {4, 10, false},  // not listed
      {0, 30, false},  // the entry without a number is not indexed
  };
  for (const auto& r : rows) EXPECT_EQ(index.isUniquelyOwned(r.id, r.pid), r.owned) << r.id << " by " << r.pid;
  EXPECT_TRUE(index.visibleFrames.empty());
  EXPECT_FALSE(WindowServerIdentityIndex({}, true).isUniquelyOwned(1, 10));
}

TEST(WindowServerIdentityIndex, VisibleFramesOnlyForOnScreenValidFramesWhenAsked) {
  std::vector<ScreenWindowSnapshot> snapshot = {
      entry(10, 1, true, indexRect(0, 0, 100, 100)),
      entry(10, 2, false, indexRect(0, 0, 100, 100)),         // off screen
      entry(10, 3, std::nullopt, indexRect(0, 0, 100, 100)),  // flag unknown
      entry(10, 4, true, std::nullopt),                       // no frame
      entry(10, 5, true, indexRect(0, 0, 0, 100)),            // invalid frame
      entry(10, 6, true, nullRect()),
      entry(10, 1, true, indexRect(50, 50, 200, 200)),  // a later entry replaces
      entry(10, std::nullopt, true, indexRect(0, 0, 10, 10)),
  };
  WindowServerIdentityIndex index(snapshot, true);
  EXPECT_EQ(index.visibleFrames, (std::unordered_map<uint32_t, Rect>{{1, indexRect(50, 50, 200, 200)}}));
  EXPECT_TRUE(WindowServerIdentityIndex(snapshot, false).visibleFrames.empty());
}

}  // namespace
}  // namespace velkor
