#include <gtest/gtest.h>

#include <limits>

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
