// Number reads of loose values behave like the desktop's number objects:
// Booleans answer as numbers, unsigned reads keep the bit pattern, 32-bit reads
// truncate. Readers rely on exactly this to reject or accept values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Accessibility.h"
#include "platform/LooseValue.h"

namespace velkor {
namespace {

TEST(LooseValue, NumberReads) {
  // An empty optional means the read must give no answer. Reals lose their fraction toward zero,
  // so 3.9 reads as 3 and -2.5 as -2. 0x1'0000'0005 does not fit 32 bits and keeps its low half,
  // 5. 1e300 and NaN still count as numbers, but no integer read may answer for them.
  struct Case {
    LooseValue value;
    bool number;
    std::optional<int64_t> i64;
    std::optional<uint64_t> u64;
    std::optional<int32_t> i32;
    std::optional<uint32_t> u32;
  } cases[] = {
      {LooseValue(int64_t{7}), true, 7, 7u, 7, 7u},
      {LooseValue(true), true, 1, 1u, 1, 1u},  // a Boolean is a number object too
      {LooseValue(int64_t{-1}), true, -1, UINT64_MAX, -1, UINT32_MAX},
      {LooseValue(int64_t{0x1'0000'0005}), true, 0x1'0000'0005, 0x1'0000'0005u, 5, 5u},
      {LooseValue(3.9), true, 3, 3u, 3, 3u},
      {LooseValue(-2.5), true, -2, static_cast<uint64_t>(-2), -2, static_cast<uint32_t>(-2)},
      {LooseValue(1e300), true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {LooseValue(std::nan("")), true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {LooseValue("5"), false, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {LooseValue(), false, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.typeName());
    EXPECT_EQ(c.value.isNumber(), c.number);
    EXPECT_EQ(c.value.int64(), c.i64);
    EXPECT_EQ(c.value.uint64(), c.u64);
    EXPECT_EQ(c.value.int32(), c.i32);
    EXPECT_EQ(c.value.uint32(), c.u32);
  }
  // isNumber() is true for Booleans as well, so isBoolean() is what tells false from 0.
  EXPECT_TRUE(LooseValue(false).isBoolean());
  EXPECT_FALSE(LooseValue(int64_t{0}).isBoolean());
  EXPECT_EQ(LooseValue(9.5).number(), 9.5);
}

TEST(LooseValue, TypedAccessAndEquality) {
  LooseValue dict(LooseDictionary{{"a", LooseArray{1, "x"}}, {"r", Rect{{1, 2}, {3, 4}}}});
  ASSERT_TRUE(dict.find("a"));
  EXPECT_EQ(dict.find("a")->array()->size(), 2u);
  EXPECT_EQ(*dict.find("r")->rect(), (Rect{{1, 2}, {3, 4}}));
  // A missing key, a lookup in something that is not a dictionary, and typed access to a value of
  // another type all give a null pointer, so callers need one check for all three.
  EXPECT_EQ(dict.find("missing"), nullptr);
  EXPECT_EQ(LooseValue(5).find("a"), nullptr);
  EXPECT_EQ(dict.find("r")->point(), nullptr);
  EXPECT_NE(LooseValue(1), LooseValue(true));  // same number, different types
  EXPECT_NE(LooseValue(1), LooseValue(1.0));
  // The same text as a string and as a URL stays unequal, because the type takes part in the
  // comparison.
  EXPECT_NE(LooseValue("file:///a"), LooseValue(LooseUrl{"file:///a"}));
  EXPECT_STREQ(LooseValue(LooseUrl{"x"}).typeName(), "url");
}

TEST(AXErrorCodes, RoundTrip) {
  // Each code goes to the enum and back, so two codes mapped to one error would show up here. The
  // list has gaps: -25207, -25209, -25210 and -25213 are not in it.
  for (int32_t c : {0, -25200, -25201, -25202, -25203, -25204, -25205, -25206, -25208, -25211, -25212, -25214})
    EXPECT_EQ(code(axErrorFromCode(c)), c);
  // A code outside the list still gives an error value, the general failure.
  EXPECT_EQ(axErrorFromCode(-1), AXError::failure);
  EXPECT_STREQ(axErrorName(AXError::cannotComplete), "cannotComplete");
}

}  // namespace
}  // namespace velkor
