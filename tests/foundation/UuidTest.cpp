/*
 * Checks ids made at random, made from a name and read from text. Random ids can only be tested
 * for shape, version and repeats, while name-based ids are compared with fixed reference texts.
 * Text is the link between the tests: expected values are written in canonical form and parsed or
 * printed for the comparison.
 */
#include "foundation/Uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velkor {
namespace {

TEST(UuidTest, RandomIdsAreVersion4WithRfcVariantInUppercaseCanonicalForm) {
  // The literal 4 is the version digit; 8, 9, A or B is the variant digit, whose top two bits are
  // 10. Lowercase digits would fail the match.
  const std::regex canonical("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::unordered_set<Uuid> seen;
  for (int i = 0; i < 1000; ++i) {
    Uuid id = Uuid::random();
    EXPECT_EQ(id.version(), 4);
    EXPECT_TRUE(std::regex_match(id.text(), canonical)) << id.text();
    EXPECT_TRUE(seen.insert(id).second) << "repeated id " << id.text();
  }
}

TEST(UuidTest, TextRoundTripsAndParsingIgnoresCase) {
  Uuid id = Uuid::random();
  EXPECT_EQ(Uuid::parse(id.text()), id);

  auto lower = Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  auto upper = Uuid::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
  // Two failed parses would compare equal as empty optionals, so success is required before the
  // comparison and the dereferences.
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower, upper);
  EXPECT_EQ(lower->text(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
  EXPECT_EQ(lower->bytes()[0], 0x6B);
  EXPECT_EQ(lower->bytes()[15], 0xC8);
}

TEST(UuidTest, ParsingIsStrict) {
  // Several rows have the 36 bytes of a valid id, so a length check alone cannot reject them:
  // hyphen places and digits count too.
  const char* rejected[] = {
      "",
      "6BA7B810-9DAD-11D1-80B4-00C04FD430C",     // short
      "6BA7B810-9DAD-11D1-80B4-00C04FD430C80",   // long
      "{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}",  // braces
      "urn:uuid:6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
      " 6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
      "6BA7B8109DAD11D180B400C04FD430C8",         // no hyphens
      "6BA7B810-9DAD-11D1-80B4000C04FD430C8",     // hyphen moved
      "6BA7B81-09DAD-11D1-80B4-00C04FD430C8",     // hyphen moved, same length
      "6BA7B810-9DAD-11D1-80B4-00C04FD430CG",     // not hex
      "6BA7B810-9DAD-11D1-80B4-00C04FD430C\xC3",  // non-ASCII
      "+BA7B810-9DAD-11D1-80B4-00C04FD430C8",
  };
  for (const char* text : rejected) EXPECT_FALSE(Uuid::parse(text)) << text;
}

TEST(UuidTest, NameBasedIdsAreStableVersion5) {
  // The RFC 4122 DNS namespace and a widely published reference value.
  auto dns = Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  ASSERT_TRUE(dns);
  Uuid id = Uuid::nameBased(*dns, "www.example.com");
  EXPECT_EQ(id.text(), "2ED6657D-E927-568B-95E1-2665A8AEA6A2");
  EXPECT_EQ(id.version(), 5);
  EXPECT_EQ(Uuid::nameBased(*dns, "www.example.com"), id);
  EXPECT_NE(Uuid::nameBased(*dns, "www.example.org"), id);
  // Names whose hashing ends on either side of the digest's block and padding
  // edges (the name space adds 16 bytes), several blocks, UTF-8.
  const std::vector<std::pair<std::string, std::string>> published = {
      {"", "4EBD0208-8328-5D69-8C44-EC50939C0967"},
      {std::string(39, 'a'), "5824F981-4282-59D4-9716-ACB6D741350E"},
      {std::string(40, 'b'), "2B73ECCB-A8CA-5339-8C5E-56586A0AE9EB"},
      {std::string(47, 'c'), "A411EE13-4D31-5A56-8EAB-7CBF0C42D4AA"},
      {std::string(48, 'd'), "87869BC1-D446-573C-A6BB-A1ABBBD51E74"},
      {std::string(111, 'e'), "E230AD5B-2045-5150-A115-CB15D4D679D3"},
      {std::string(112, 'f'), "27B2A996-DA4A-551D-B250-3652FFEF8384"},
  };
  // With the 16 name space bytes, 39 and 40 letters hash 55 and 56 bytes. SHA-1 adds at least 9
  // bytes of padding and length, so 55 just fills a 64-byte block and 56 spills into a second.
  for (const auto& [name, text] : published) EXPECT_EQ(Uuid::nameBased(*dns, name).text(), text) << name.size();
  std::string desktops;
  // Each round adds 16 UTF-8 bytes; 320 plus the name space's 16 make 336, five full blocks and a
  // part of a sixth.
  for (int i = 0; i < 20; ++i) desktops += "Bureau 2 — ✓";
  EXPECT_EQ(Uuid::nameBased(*dns, desktops).text(), "EB0DB4A6-9DFF-5934-ACC8-05F557AB4DF6");
}

TEST(UuidTest, NilAndOrdering) {
  EXPECT_TRUE(Uuid().isNil());
  EXPECT_EQ(Uuid().text(), "00000000-0000-0000-0000-000000000000");
  EXPECT_FALSE(Uuid::random().isNil());
  auto a = Uuid::parse("00000000-0000-0000-0000-000000000001");
  auto b = Uuid::parse("00000000-0000-0000-0000-000000000002");
  EXPECT_LT(*a, *b);
  // These ids differ only in the last byte, so a hash that left out the tail would fail here.
  EXPECT_NE(std::hash<Uuid>{}(*a), std::hash<Uuid>{}(*b));
}

}  // namespace
}  // namespace velkor
