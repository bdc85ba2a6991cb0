// Window tokens and listing pages: bounded in count and in age, cursors work once.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "window_commands/WindowCommandStores.h"

namespace velkor {
namespace {

std::vector<int> values(int count, int first = 0) {
  std::vector<int> out(static_cast<size_t>(count));
  std::iota(out.begin(), out.end(), first);
  return out;
}

using Pages = WindowCommandPages<int, std::string>;

TEST(WindowCommandRegistry, TokensAreBoundedByCapacityOldestFirst) {
  WindowCommandRegistry<int> registry(10'000, 60.0);
  auto issued = registry.store(values(10'001), 1.0);
  EXPECT_EQ(issued.size(), 10'000u);
  EXPECT_EQ(issued.back().second, 9'999);  // the last value got no token

  WindowCommandRegistry<int> full(10'000, 60.0);
  auto first = full.store(values(9'900), 1.0);
  auto more = full.store(values(300, 100'000), 2.0);
  EXPECT_EQ(more.size(), 300u);
  EXPECT_EQ(full.size(), 10'000u);
  EXPECT_FALSE(full.lookup(first[199].first, 3.0));  // the 200 oldest went
  EXPECT_EQ(full.lookup(first[200].first, 3.0), 200);
}

TEST(WindowCommandRegistry, ATokenWorksRepeatedlyUntilItIsOneLifetimeOld) {
  struct Case {
    double at;
    bool found;
  };
  const std::vector<Case> cases = {{100.0, true}, {130.0, true}, {159.9, true}, {160.0, false}};
  WindowCommandRegistry<int> registry(10, 60.0);
  auto token = registry.store({42}, 100.0).front().first;
  for (const auto& c : cases) EXPECT_EQ(registry.lookup(token, c.at).has_value(), c.found) << c.at;

  // Time going backwards expires the entry.
  WindowCommandRegistry<int> back(10, 60.0);
  auto early = back.store({1}, 100.0).front().first;
  EXPECT_FALSE(back.lookup(early, 99.0));
  EXPECT_EQ(back.size(), 0u);
}

TEST(WindowCommandRegistry, TimesThatAreNotFiniteStoreAndFindNothing) {
  WindowCommandRegistry<int> registry(10, 60.0);
  auto token = registry.store({7}, 1.0).front().first;
  for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_TRUE(registry.store({1, 2}, bad).empty());
    EXPECT_FALSE(registry.lookup(token, bad));
  }
  EXPECT_EQ(registry.lookup(token, 2.0), 7);
}

TEST(WindowCommandPages, PagesOf256WithOneUseCursors) {
  struct Case {
    int count;
    std::vector<size_t> pages;
  };
  const std::vector<Case> cases = {{0, {0}}, {256, {256}}, {257, {256, 1}}, {10'000, std::vector<size_t>(39, 256)}};
  for (const auto& c : cases) {
    Pages pages(256, 4, 60.0);
    auto page = pages.makePage(values(c.count), "meta", 0, 0.0);
    std::vector<size_t> sizes{page.values.size()};
    while (page.next) {
      auto cursor = *page.next;
      auto following = pages.next(cursor, 1.0);
      ASSERT_TRUE(following);
      EXPECT_FALSE(pages.next(cursor, 1.0)) << "a cursor works once";
      EXPECT_EQ(following->metadata, "meta");
      EXPECT_EQ(following->values.front(), static_cast<int>(256 * sizes.size()));
      page = *following;
      sizes.push_back(page.values.size());
    }
    auto expected = c.pages;
    if (c.count == 10'000) expected.push_back(16);
    EXPECT_EQ(sizes, expected) << c.count;
  }
}

TEST(WindowCommandPages, AFifthListingEvictsTheOldestAndCursorsAgeWithTheirListing) {
  Pages pages(256, 4, 60.0);
  std::vector<Uuid> cursors;
  for (int i = 0; i < 5; ++i) cursors.push_back(*pages.makePage(values(300), "m", 0, 0.0).next);
  EXPECT_EQ(pages.pendingCount(), 4u);
  EXPECT_FALSE(pages.next(cursors[0], 1.0));
  EXPECT_TRUE(pages.next(cursors[1], 1.0));

  // Made at 0, second page at 59: the third page's cursor is already gone at 60.
  Pages aging(256, 4, 60.0);
  auto second = aging.next(*aging.makePage(values(600), "m", 0, 0.0).next, 59.0);
  ASSERT_TRUE(second && second->next);
  EXPECT_FALSE(aging.next(*second->next, 60.0));

  Pages infinite(256, 4, 60.0);
  auto cursor = *infinite.makePage(values(300), "m", 0, 0.0).next;
  EXPECT_FALSE(infinite.next(cursor, std::numeric_limits<double>::infinity()));
  EXPECT_TRUE(infinite.next(cursor, 1.0));
}

}  // namespace
}  // namespace velkor
