// Values other clients leave on the root, read as the bytes come.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/XPropertyValues.h"

namespace velkor {
namespace {

using Interpreters = std::vector<XPropertyValues::TkInterpreter>;

// Lays the values out as 4-byte items in this machine's own byte order, so the functions under
// test have to read them in that order too.
std::string words(const std::vector<uint32_t>& v) {
  std::string out;
  for (uint32_t w : v) out.append(reinterpret_cast<const char*>(&w), 4);
  return out;
}

// WM_HINTS' input field counts only when its flag says it is there.
TEST(XPropertyValuesTest, InputHintIsReadOnlyWhenItsFlagIsSet) {
  struct Case {
    const char* name;
    uint8_t format;
    std::string bytes;
    std::optional<bool> expected;
  };
  // Item 0 holds the flags and item 1 the input field. 0x41 is 0x40 | 1, so the input flag is set
  // and the 0 after it is a real no; 0x40 alone leaves the same 0 without meaning. Four bytes plus
  // two are one whole item and a rest, so the field is missing.
  const Case cases[] = {
      {"no input, as a clock sets it", 32, words({1, 0, 0, 0, 0, 0, 0, 0, 0}), false},
      {"input", 32, words({1, 1, 0, 0, 0, 0, 0, 0, 0}), true},
      {"any non-zero input is input", 32, words({1, 7}), true},
      {"flag not set: the field means nothing", 32, words({0x40, 0, 0, 0, 0, 0, 0, 0, 0x200001}), std::nullopt},
      {"other flags beside it", 32, words({0x41, 0, 0, 0, 0, 0, 0, 0, 0x200001}), false},
      {"cut short before the field", 32, words({1}), std::nullopt},
      {"a trailing partial item is not the field", 32, words({1}) + std::string("\0\0", 2), std::nullopt},
      {"not 32-bit items", 8, words({1, 0}), std::nullopt},
      {"empty", 32, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XPropertyValues::inputHint(c.format, c.bytes), c.expected);
  }
}

// WM_NORMAL_HINTS fixes a window's size only when both its least and most
// sizes are given and agree.
TEST(XPropertyValuesTest, NormalHintsFixTheSizeOnlyWhenLeastAndMostAgree) {
  struct Case {
    const char* name;
    uint8_t format;
    std::string bytes;
    std::optional<Size> expected;
  };
  // Bits of item 0. The sizes they vouch for are items 5 and 6 (least width and height) and 7 and
  // 8 (most width and height).
  constexpr uint32_t least = 1u << 4, most = 1u << 5, resizeStep = 1u << 6;
  // These items are signed, so 0xFFFFFFFF reads as -1.
  const uint32_t minusOne = 0xFFFFFFFFu;
  // Both flags must be set and both pairs agree: 260x140 twice gives a size, but 260x140 with
  // 260x600 does not. Equal pairs of 0 or -1 agree as well and are still refused. Nine items are
  // enough; eight lack the most height.
  const Case cases[] = {
      {"least and most the same, as a fixed-size Tk window sets them", 32,
       words({least | most, 0, 0, 0, 0, 260, 140, 260, 140, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Size{260, 140}},
      {"other flags beside them", 32, words({least | most | resizeStep, 0, 0, 0, 0, 260, 140, 260, 140}),
       Size{260, 140}},
      {"most larger than least", 32, words({least | most, 0, 0, 0, 0, 260, 140, 800, 600}), std::nullopt},
      {"only one of the sizes the same", 32, words({least | most, 0, 0, 0, 0, 260, 140, 260, 600}), std::nullopt},
      {"no most size", 32, words({least, 0, 0, 0, 0, 260, 140, 260, 140}), std::nullopt},
      {"no least size", 32, words({most, 0, 0, 0, 0, 260, 140, 260, 140}), std::nullopt},
      {"zero sizes", 32, words({least | most, 0, 0, 0, 0, 0, 0, 0, 0}), std::nullopt},
      {"negative sizes", 32, words({least | most, 0, 0, 0, 0, minusOne, minusOne, minusOne, minusOne}), std::nullopt},
      {"cut short before the most height", 32, words({least | most, 0, 0, 0, 0, 260, 140, 260}), std::nullopt},
      {"not 32-bit items", 8, words({least | most, 0, 0, 0, 0, 260, 140, 260, 140}), std::nullopt},
      {"empty", 32, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XPropertyValues::fixedSize(c.format, c.bytes), c.expected);
  }
}

TEST(XPropertyValuesTest, ProtocolListNamesAnAtomOnlyAsAWholeItem) {
  constexpr uint32_t takeFocus = 0x11e, deleteWindow = 0x11d;
  EXPECT_TRUE(XPropertyValues::namesProtocol(32, words({deleteWindow, takeFocus}), takeFocus));
  EXPECT_FALSE(XPropertyValues::namesProtocol(32, words({deleteWindow}), takeFocus));
  // On a little-endian machine the bytes are 01 00 00 1e 01: one whole item, 0x1e000001, and one
  // byte left over. The start of takeFocus, 1e 01, lies across the item border and must not match.
  EXPECT_FALSE(XPropertyValues::namesProtocol(32, words({deleteWindow}).substr(1) + "\x1e\x01", takeFocus))
      << "an unaligned read is not an item";
  EXPECT_FALSE(XPropertyValues::namesProtocol(8, words({takeFocus}), takeFocus));
  // The value 0 really is in the list here, so the refusal comes from the atom asked for, not from
  // a failed search.
  EXPECT_FALSE(XPropertyValues::namesProtocol(32, words({0}), 0)) << "None is no protocol";
  EXPECT_FALSE(XPropertyValues::namesProtocol(32, "", takeFocus));
}

TEST(XPropertyValuesTest, TkInterpreterRegistryKeepsEachWellFormedEntry) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    uint8_t format;
    std::string bytes;
    Interpreters expected;
  };
  // An entry is a hexadecimal window number, a space and a name, closed by a NUL. Skipped are an
  // empty entry, a missing number or name, a non-hexadecimal digit, window 0 and nine digits,
  // which exceed 32 bits; ffffffff just fits, and shows that reading goes on after bad entries.
  // The s suffix keeps the inner NULs, and the literals are split after \0 because a digit
  // following it would be taken into the octal escape. The byte e9 lacks its continuation bytes
  // and becomes U+FFFD, ef bf bd.
  const Case cases[] = {
      {"as Tk writes it, newest first",
       8,
       "a00001 organizer\0"s
       "400001 planner.tcl #2\0"s
       "200001 planner.tcl\0"s,
       {{0xa00001, "organizer"}, {0x400001, "planner.tcl #2"}, {0x200001, "planner.tcl"}}},
      {"upper-case digits", 8, "1C00001 tk\0"s, {{0x1c00001, "tk"}}},
      {"a read cut short drops the unterminated tail",
       8,
       "200001 planner.tcl\0"
       "400001 plan"s,
       {{0x200001, "planner.tcl"}}},
      {"entries that are not a window and a name are skipped",
       8,
       "\0"s
       "200001\0"s
       " tk\0"s
       "zz0001 tk\0"s
       "0 tk\0"s
       "200001 \0"s
       "123456789 tk\0"s
       "ffffffff last\0"s,
       {{0xffffffff, "last"}}},
      {"a name that is not UTF-8 is repaired", 8, "200001 caf\xe9\0"s, {{0x200001, "caf\xef\xbf\xbd"}}},
      {"not text", 32, "200001 tk\0\0\0"s, {}},
      {"empty", 8, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XPropertyValues::tkInterpreters(c.format, c.bytes), c.expected);
  }
}

TEST(XPropertyValuesTest, TkApplicationNamesAreTheNulSeparatedNames) {
  using namespace std::string_literals;
  using Names = std::vector<std::string>;
  struct Case {
    const char* name;
    uint8_t format;
    std::string bytes;
    Names expected;
  };
  // Unlike in the registry, a last name without a NUL counts, so "other" is complete with or
  // without one. The 32-bit row is four bytes long, a whole item, so it is the format that rules
  // it out.
  const Case cases[] = {
      {"as Tk writes it", 8, "other", {"other"}},
      {"a trailing NUL", 8, "other\0"s, {"other"}},
      {"several names, empty ones skipped", 8, "a\0\0b #2\0"s, {"a", "b #2"}},
      {"a name that is not UTF-8 is repaired", 8, "caf\xe9"s, {"caf\xef\xbf\xbd"}},
      {"not text", 32, "tk\0\0"s, {}},
      {"empty", 8, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XPropertyValues::tkApplicationNames(c.format, c.bytes), c.expected);
  }
}

}  // namespace
}  // namespace velkor
