/*
 * Checks the typed member readers and the strict parser that sit on top of the Json value type.
 * The scalar readers return an empty optional, and the container readers a null pointer, when a
 * member is absent or has the wrong type, so a caller never gets a converted value. The reader
 * tests mostly draw on one shared sample document whose numbers sit on and just past the integer
 * limits. The parser tests check that a failure carries a kind plus a detail or position, and that
 * duplicate keys, depth and size are refused as kinds of their own, apart from plain syntax
 * errors.
 */
#include "foundation/Json.h"

#include <gtest/gtest.h>

namespace velkor {
namespace {

// Parses afresh on each call, so every test owns its document. The pairs named max and over differ
// by one, such as 4294967295 and 4294967296, to catch a reader that is off by one or that
// truncates.
Json sample() {
  return Json::parse(R"({
    "yes": true, "no": false, "zero": 0, "one": 1, "minus": -5, "float": 2.5, "whole": 3.0,
    "big": 18446744073709551615, "int32max": 2147483647, "int32over": 2147483648,
    "uint32max": 4294967295, "uint32over": 4294967296,
    "text": "hi", "digits": "42", "list": [1, 2], "map": {"a": 1}, "nothing": null
  })");
}

TEST(JsonTest, BooleansAndNumbersNeverStandInForEachOther) {
  Json o = sample();
  EXPECT_EQ(json::readBool(o, "yes"), true);
  EXPECT_EQ(json::readBool(o, "no"), false);
  EXPECT_EQ(json::readBool(o, "one"), std::nullopt);
  EXPECT_EQ(json::readBool(o, "zero"), std::nullopt);
  EXPECT_EQ(json::readBool(o, "text"), std::nullopt);
  EXPECT_EQ(json::readInt(o, "yes"), std::nullopt);
  EXPECT_EQ(json::readDouble(o, "yes"), std::nullopt);
  EXPECT_EQ(json::readDouble(o, "no"), std::nullopt);
  EXPECT_EQ(json::readInt(o, "digits"), std::nullopt);
  EXPECT_EQ(json::readString(o, "one"), std::nullopt);
  EXPECT_EQ(json::readString(o, "nothing"), std::nullopt);
  EXPECT_EQ(json::readString(o, "text"), "hi");
}

TEST(JsonTest, IntegerReadersTakeIntegersOnlyWithinRange) {
  Json o = sample();
  EXPECT_EQ(json::readInt(o, "one"), 1);
  EXPECT_EQ(json::readInt(o, "minus"), -5);
  EXPECT_EQ(json::readInt(o, "float"), std::nullopt);
  EXPECT_EQ(json::readInt(o, "whole"), std::nullopt) << "3.0 is written as a float";
  // The value is 2^64 - 1: readInt has to refuse it rather than wrap to -1, while readUInt64
  // returns it whole.
  EXPECT_EQ(json::readInt(o, "big"), std::nullopt) << "over INT64_MAX";
  EXPECT_EQ(json::readUInt64(o, "big"), 18446744073709551615ull);

  EXPECT_EQ(json::readInt32(o, "int32max"), 2147483647);
  EXPECT_EQ(json::readInt32(o, "int32over"), std::nullopt);
  EXPECT_EQ(json::readUInt32(o, "uint32max"), 4294967295u);
  EXPECT_EQ(json::readUInt32(o, "uint32over"), std::nullopt);
  EXPECT_EQ(json::readUInt32(o, "minus"), std::nullopt);
  EXPECT_EQ(json::readUInt64(o, "minus"), std::nullopt);

  // Values built in code (signed storage) follow the same rules.
  Json built = {{"n", static_cast<std::int64_t>(-1)}, {"m", static_cast<std::int64_t>(7)}};
  // A plain cast would turn -1 into 4294967295, so the sign has to be checked before narrowing.
  EXPECT_EQ(json::readUInt32(built, "n"), std::nullopt);
  EXPECT_EQ(json::readUInt32(built, "m"), 7u);
}

TEST(JsonTest, DoubleReaderTakesEveryNumber) {
  Json o = sample();
  EXPECT_EQ(json::readDouble(o, "float"), 2.5);
  EXPECT_EQ(json::readDouble(o, "one"), 1.0);
  EXPECT_EQ(json::readDouble(o, "minus"), -5.0);
  EXPECT_EQ(json::readDouble(o, "text"), std::nullopt);
}

// The readers return pointers into o, so o must outlive them. Each ASSERT_NE stops the test before
// the next line would dereference a null pointer.
TEST(JsonTest, ContainerReadersBorrowAndCheckType) {
  Json o = sample();
  ASSERT_NE(json::readArray(o, "list"), nullptr);
  EXPECT_EQ(json::readArray(o, "list")->size(), 2u);
  EXPECT_EQ(json::readArray(o, "map"), nullptr);
  ASSERT_NE(json::readObject(o, "map"), nullptr);
  EXPECT_EQ(json::readInt(*json::readObject(o, "map"), "a"), 1);
  EXPECT_EQ(json::readObject(o, "list"), nullptr);
  EXPECT_EQ(json::readObject(o, "missing"), nullptr);
}

TEST(JsonTest, NonObjectsHaveNoMembers) {
  // The array contains the string "yes" as an element, which must not count as a member of that
  // name, and the key "0" must not work as an index.
  for (const Json& value : {Json(nullptr), Json(1), Json("yes"), Json::array({"yes"})}) {
    EXPECT_EQ(json::readBool(value, "yes"), std::nullopt);
    EXPECT_EQ(json::readString(value, "0"), std::nullopt);
    EXPECT_EQ(json::readArray(value, "yes"), nullptr);
  }
}

TEST(JsonTest, StrictParseKeepsTypesExact) {
  auto parsed = json::parseStrict(R"({"a": [true, 1, -1, 1.5, "s", null, {}], "b": {"c": false}})");
  ASSERT_TRUE(parsed) << parsed.error().detail;
  // This reference points into the parsed result, so parsed has to stay alive while the elements
  // are checked.
  const Json& a = (*parsed)["a"];
  EXPECT_TRUE(a[0].is_boolean());
  EXPECT_TRUE(a[1].is_number_unsigned());
  EXPECT_TRUE(a[2].is_number_integer());
  EXPECT_TRUE(a[3].is_number_float());
  EXPECT_TRUE(a[4].is_string());
  EXPECT_TRUE(a[5].is_null());
  EXPECT_TRUE(a[6].is_object());
  EXPECT_EQ(json::readBool((*parsed)["b"], "c"), false);
  EXPECT_EQ(*parsed, Json::parse(R"({"a": [true, 1, -1, 1.5, "s", null, {}], "b": {"c": false}})"));

  // A bare scalar is a complete document, and whitespace around it is accepted.
  auto scalar = json::parseStrict("  42 ");
  ASSERT_TRUE(scalar);
  EXPECT_EQ(json::asInt(*scalar), 42);
}

TEST(JsonTest, StrictParseRefusesDuplicateKeysAtAnyLevel) {
  struct Case {
    const char* text;
    const char* key;
  } cases[] = {
      {R"({"a": 1, "a": 2})", "a"},
      {R"({"a": 1, "b": {"x": true, "x": true}})", "x"},
      {R"([{"k": 1}, {"k": 1, "k": 1}])", "k"},
      {R"({"\u0061": 1, "a": 2})", "a"},  // same key after escape decoding
  };
  for (const auto& c : cases) {
    auto parsed = json::parseStrict(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().kind, JsonErrorKind::duplicateKey) << c.text;
    EXPECT_EQ(parsed.error().detail, c.key);
  }
  // The same key in sibling objects is fine.
  EXPECT_TRUE(json::parseStrict(R"([{"k": 1}, {"k": 2}, {"a": {"k": 3}, "k": 4}])"));
}

TEST(JsonTest, StrictParseReportsSyntaxErrors) {
  // Some entries fail for less obvious reasons: the byte C3 opens a two-byte UTF-8 sequence that
  // 28 cannot continue, and 1e400 is beyond the range of a double. The empty text is an error too,
  // not a null value.
  const char* broken[] = {
      "",
      "{",
      "{\"a\": }",
      "[1,]",
      "{\"a\": 1} trailing",
      "'single'",
      "{\"a\": 1, // c\n}",
      "\"bad utf8 \xC3\x28\"",
      "[1e400]",
      "NaN",
      "{\"a\" 1}",
  };
  for (const char* text : broken) {
    auto parsed = json::parseStrict(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().kind, JsonErrorKind::syntax) << text;
    EXPECT_FALSE(parsed.error().detail.empty());
  }
  auto late = json::parseStrict(R"({"a": 1, "b": x})");
  ASSERT_FALSE(late);
  // Positions count from 1: the stray x is the fifteenth character of the text.
  EXPECT_EQ(late.error().position, 15u);
}

TEST(JsonTest, StrictParseLimitsDepthAndSize) {
  JsonLimits limits;
  // Depth counts the containers open at once, arrays and objects alike. "[[[1]]]" has three and
  // passes, since the number inside adds none. In the object below it, siblings do not add up:
  // each branch reaches three on its own. In deepObject the empty innermost object is the fourth,
  // so it counts even without members.
  limits.maxDepth = 3;
  EXPECT_TRUE(json::parseStrict("[[[1]]]", limits));
  EXPECT_TRUE(json::parseStrict(R"({"a": {"b": [1]}, "c": [[2]]})", limits));
  auto deep = json::parseStrict("[[[[1]]]]", limits);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().kind, JsonErrorKind::tooDeep);
  auto deepObject = json::parseStrict(R"({"a": {"b": {"c": {}}}})", limits);
  ASSERT_FALSE(deepObject);
  EXPECT_EQ(deepObject.error().kind, JsonErrorKind::tooDeep);

  // The default depth guards against nesting bombs without a recursion blow-up.
  std::string bomb(100000, '[');
  // The text is also unterminated, so getting tooDeep instead of syntax shows that parsing stops
  // at the limit and does not read on to the end.
  auto bombed = json::parseStrict(bomb);
  ASSERT_FALSE(bombed);
  EXPECT_EQ(bombed.error().kind, JsonErrorKind::tooDeep);

  // Restores the default depth so that only the size limit is in play.
  limits = {};
  limits.maxBytes = 10;
  // This text is exactly 10 bytes, so the limit is inclusive; the next one has 11 and is refused.
  EXPECT_TRUE(json::parseStrict("[1,2,3,45]", limits));
  auto large = json::parseStrict("[1,2,3,456]", limits);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().kind, JsonErrorKind::tooLarge);
}

}  // namespace
}  // namespace velkor
