// Values other clients leave on the root, read as the bytes come.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/XPropertyValues.h"

namespace velkor {
namespace {

using Interpreters = std::vector<XPropertyValues::TkInterpreter>;

TEST(XPropertyValuesTest, TkInterpreterRegistryKeepsEachWellFormedEntry) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    uint8_t format;
    std::string bytes;
    Interpreters expected;
  };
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
