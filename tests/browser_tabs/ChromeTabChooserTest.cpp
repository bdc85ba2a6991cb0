// Reading Chrome's tab list: the shape is exact or the whole list is refused.
#include <gtest/gtest.h>

#include "browser_tabs/ChromeTabChooser.h"

namespace velkor {
namespace {

// Every list goes through parse whole: the repeated-id case has a good first row and is still
// refused, so one bad row costs the entire list.
TEST(ChromeTabSelection, TheListMustHaveExactlyItsShape) {
  // Title and address are fixed, so a case built with this varies only the two ids and the active
  // flag. Cases with a wrong item count or type build their row by hand.
  auto row = [](std::string window, std::string tab, std::string flag) {
    return Json::array({window, tab, "T", "https://t.test/", flag});
  };
  struct Case {
    const char* name;
    Json list;
    bool readable;
  };
  // These lengths sit on both sides of the id limit: 512 bytes is accepted and 513 is refused.
  const std::string id512(512, '7'), id513(513, '7');
  const Case cases[] = {
      {"an empty list", Json::array(), true},
      {"ids with surrounding blanks stay as they are", Json::array({row(" 1 ", " 2 ", "1")}), true},
      {"a 512-byte id", Json::array({row("1", id512, "0")}), true},
      {"a 513-byte id", Json::array({row("1", id513, "0")}), false},
      {"an id of blanks", Json::array({row("1", " \n ", "0")}), false},
      {"a missing value", Json::array({row("missing value", "2", "0")}), false},
      {"a repeated tab id", Json::array({row("1", "2", "1"), row("3", "2", "0")}), false},
      {"an active flag of true", Json::array({row("1", "2", "true")}), false},
      {"an empty active flag", Json::array({row("1", "2", "")}), false},
      {"four items", Json::array({Json::array({"1", "2", "T", "u"})}), false},
      {"a number", Json::array({Json::array({"1", 2, "T", "u", "0"})}), false},
      {"a title over 32,768 bytes", Json::array({Json::array({"1", "2", std::string(32769, 'x'), "u", "0"})}), false},
      {"not a list", Json("rows"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = ChromeTabSelection::parse(c.list);
    EXPECT_EQ(parsed.has_value(), c.readable);
  }
  // The table only shows that such ids are readable. This shows they are not trimmed either: " 2 "
  // must come back with both blanks.
  auto parsed = ChromeTabSelection::parse(Json::array({row(" 1 ", " 2 ", "1")}));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->front().tabID, " 2 ");
}

}  // namespace
}  // namespace velkor
