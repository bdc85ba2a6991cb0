// Row kinds and the process number a row stands for.
#include <gtest/gtest.h>

#include "model/ProcessFakesSupport.h"
#include "model/WindowItem.h"

namespace velkor {
namespace {

// The three sources hold different numbers, 500, -3 and 77, so each result shows which source was
// used.
TEST(WindowItem, PidPrefersIdentityThenPlaceholderThenApplication) {
  auto app = testing::makeApp(77);
  const ProcessIdentity identity{500, 501, "/bin/app", 1, 2};
  struct Case {
    std::optional<ProcessIdentity> identity;
    std::optional<int32_t> placeholder;
    int32_t expected;
  } cases[] = {
      {identity, -3, 500},
      {std::nullopt, -3, -3},
      {identity, std::nullopt, 500},
      {std::nullopt, std::nullopt, 77},
  };
  for (const auto& c : cases) {
    WindowItem item;
    item.app = app;
    item.processIdentity = c.identity;
    item.placeholderPID = c.placeholder;
    EXPECT_EQ(item.pid(), c.expected);
  }
}

TEST(WindowItem, RepresentsWindowOnlyForElementOrColdCandidate) {
  WindowItem applicationRow;
  applicationRow.app = testing::makeApp(77);
  // Neither an unknown enumeration nor a server number turns an application row into a window row.
  applicationRow.enumerationUnknown = true;
  applicationRow.serverWindowID = 12;  // a number alone does not make a window row
  EXPECT_FALSE(applicationRow.representsWindow());

  // The copy keeps the number and the unknown flag, so the cold candidate alone makes the
  // difference.
  WindowItem cold = applicationRow;
  cold.coldCandidate = ColdWindowCandidate{12, "Notes", Rect{{0, 0}, {10, 10}}, 3};
  EXPECT_TRUE(cold.representsWindow());
}

TEST(WindowItem, PlaceholderNumbersByPosition) {
  // Position p gives -2 - p, so 0 and -1 are not used for placeholders.
  EXPECT_EQ(placeholderPID(0), -2);
  EXPECT_EQ(placeholderPID(1), -3);
  EXPECT_EQ(placeholderPID(2), -4);
  EXPECT_EQ(placeholderPID(size_t{1} << 40), INT32_MIN) << "saturates instead of wrapping to a positive number";
  // This is the first position to reach the limit: -2 - 2147483646 is exactly INT32_MIN. The
  // position before it still has a number of its own.
  EXPECT_EQ(placeholderPID(static_cast<size_t>(INT32_MAX) - 1), INT32_MIN);
  EXPECT_EQ(placeholderPID(static_cast<size_t>(INT32_MAX) - 2), INT32_MIN + 1);
}

}  // namespace
}  // namespace velkor
