#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "previews/SavedWindowPreviews.h"
#include "support/NumberedElement.h"

namespace velkor {
namespace {

// Window elements of one process compared by a number.
AXElementRef element(int n) { return std::make_shared<test::NumberedElement>(1, n); }
const ProcessIdentity process{7, 1000, "/usr/bin/app", 100, 5};

TEST(PreviewIdentity, EqualityAndHashFollowTheWindowThenTheOtherSpaceNumber) {
  PreviewIdentityHash hash;
  PreviewIdentity a{7, element(1), 41, process}, b{7, element(1), 42, process};
  EXPECT_EQ(a, b) << "equal elements: the other-Space number plays no part";
  EXPECT_EQ(hash(a), hash(b));
  EXPECT_FALSE((PreviewIdentity{7, nullptr, 41, process} == PreviewIdentity{7, element(1), 41, process}));
  EXPECT_FALSE((PreviewIdentity{7, element(1), {}, std::nullopt} == PreviewIdentity{7, element(1), {}, process}));
  EXPECT_EQ((PreviewIdentity{7, nullptr, 41, process}), (PreviewIdentity{7, nullptr, 41, process}));
  EXPECT_EQ((PreviewIdentity{7, nullptr, std::nullopt, process}), (PreviewIdentity{7, nullptr, std::nullopt, process}));
  EXPECT_FALSE((PreviewIdentity{7, nullptr, 41, process} == PreviewIdentity{7, nullptr, 42, process}));
  EXPECT_FALSE((PreviewIdentity{8, element(1), {}, process} == PreviewIdentity{7, element(1), {}, process}));
  ProcessIdentity later = process;
  later.startMicroseconds = 6;
  EXPECT_FALSE((PreviewIdentity{7, element(1), {}, later} == PreviewIdentity{7, element(1), {}, process}));
}

PreviewImage img() { return std::make_shared<const CapturedImage>(); }
SavedWindowPreviewKey key(int n) { return {PreviewIdentity{7, element(n), {}, process}, static_cast<uint32_t>(n)}; }

TEST(SavedWindowPreviews, KeepsSixteenForLessThanFiveMinutes) {
  SavedWindowPreviews store;
  for (int i = 0; i < 16; ++i) store.save(img(), key(i), 10.0 + i);
  auto replaced = img();
  store.save(replaced, key(3), 40.0);  // already stored: replaced, nothing evicted
  EXPECT_EQ(store.entries.size(), 16u);
  store.save(img(), key(99), 41.0);  // the oldest (key 0, time 10) goes
  EXPECT_EQ(store.entries.size(), 16u);
  EXPECT_FALSE(store.entries.contains(key(0)));
  EXPECT_EQ(store.find(key(3), 339.9), replaced);
  EXPECT_EQ(store.find(key(3), 340.0), nullptr);
}

TEST(SavedWindowPreviews, ALimitRaisedKeepsMoreAndOneLoweredAgainDropsTheOldestToFit) {
  SavedWindowPreviews store;
  store.limit = 20;
  for (int i = 0; i < 20; ++i) store.save(img(), key(i), 10.0 + i);
  EXPECT_EQ(store.entries.size(), 20u);
  store.limit = SavedWindowPreviews::usualLimit;
  store.save(img(), key(99), 40.0);
  EXPECT_EQ(store.entries.size(), 16u);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(store.entries.contains(key(i))) << i;
  EXPECT_TRUE(store.entries.contains(key(5)));
  EXPECT_TRUE(store.entries.contains(key(99)));
}

// A full-size thumbnail (360 x 300) is over 400 kB: the store is bounded by
// its bytes too (4 MiB, about eleven of those), and when it is full it lets go of windows that can be
// captured again before the last previews of those that cannot.
PreviewImage pixels(size_t kib) {
  auto image = std::make_shared<CapturedImage>();
  image->rgba.resize(kib * 1024);
  return image;
}

TEST(SavedWindowPreviews, FullByBytesTheOldestGoWindowsOutOfSightLast) {
  struct Case {
    const char* name;
    std::vector<int> unseen;  // window numbers that cannot be captured now
    int saved;                // the key saved into the full store
    std::vector<int> kept;    // what the store holds afterwards
  };
  // Four windows of 1 MiB each, saved at times 0..3, fill a 4 MiB store.
  const Case cases[] = {
      {"nothing out of sight: the oldest goes", {}, 9, {1, 2, 3, 9}},
      {"the oldest is minimized: the next oldest goes", {0}, 9, {0, 2, 3, 9}},
      {"all but the newest are minimized", {0, 1, 2}, 9, {0, 1, 2, 9}},
      {"every one is minimized: a window in sight is not kept", {0, 1, 2, 3}, 9, {0, 1, 2, 3}},
      {"a minimized window's own capture: the oldest goes", {0, 1, 2, 3, 9}, 9, {1, 2, 3, 9}},
      {"one already stored is replaced in place", {}, 2, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SavedWindowPreviews store;
    store.byteLimit = size_t{4} << 20;
    for (int i = 0; i < 4; ++i) store.save(pixels(1024), key(i), double(i));
    ASSERT_EQ(store.entries.size(), 4u);
    ASSERT_EQ(store.bytes(), store.byteLimit);
    for (int n : c.unseen) store.unseenWindows.insert(static_cast<uint32_t>(n));
    store.save(pixels(1024), key(c.saved), 10.0);
    std::vector<int> kept;
    for (int n : {0, 1, 2, 3, 9})
      if (store.entries.contains(key(n))) kept.push_back(n);
    EXPECT_EQ(kept, c.kept);
    EXPECT_LE(store.bytes(), store.byteLimit);
  }
  // Small images are held by count, as before: sixteen of 24 kB.
  SavedWindowPreviews store;
  for (int i = 0; i < 20; ++i) store.save(pixels(24), key(i), double(i));
  EXPECT_EQ(store.entries.size(), SavedWindowPreviews::usualLimit);
  // A larger image where small ones were: as many of the oldest go as it needs.
  store.limit = 64;
  store.byteLimit = 16 * 24 * 1024;
  store.save(pixels(72), key(99), 30.0);
  EXPECT_EQ(store.entries.size(), 14u);
  EXPECT_FALSE(store.entries.contains(key(6)));
  EXPECT_TRUE(store.entries.contains(key(7)));
}

TEST(SavedWindowPreviews, NonFiniteOrEarlierTimesForgetEverythingOrStoreNothing) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  SavedWindowPreviews store;
  store.save(img(), key(1), nan);
  EXPECT_TRUE(store.entries.empty());
  store.save(img(), key(1), 100);
  EXPECT_TRUE(store.prune(50)) << "stamped later than now";
  store.save(img(), key(1), 100);
  EXPECT_TRUE(store.prune(inf));
  EXPECT_TRUE(store.entries.empty());
  EXPECT_FALSE(store.prune(nan));
}

}  // namespace
}  // namespace velkor
