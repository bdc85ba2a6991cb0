// Base64: strict padded decoding, the canonical form where asked, and the
// encoder the settings file writes with.
#include "foundation/Base64.h"

#include <gtest/gtest.h>

namespace velkor {
namespace {

TEST(Base64, IsStrict) {
  EXPECT_EQ(Base64::decode("aGk="), "hi");
  EXPECT_EQ(Base64::decode("aGkh"), "hi!");
  EXPECT_FALSE(Base64::decode("aGk"));
  EXPECT_FALSE(Base64::decode("a=k="));
  EXPECT_FALSE(Base64::decode("aG*="));
  EXPECT_FALSE(
      Base64::decode("aG=="
                     "aGkh"));  // padding before the last group
}

TEST(Base64, CanonicalTailRefusesStrayBits) {
  EXPECT_EQ(Base64::decode("aGl="), "hi");
  EXPECT_FALSE(Base64::decode("aGl=", Base64::Tail::zeroBits));
  EXPECT_EQ(Base64::decode("aGk=", Base64::Tail::zeroBits), "hi");
  EXPECT_FALSE(Base64::decode("aR==", Base64::Tail::zeroBits));
  EXPECT_EQ(Base64::decode("aQ==", Base64::Tail::zeroBits), "i");
}

TEST(Base64, EncodesWhatItDecodes) {
  for (std::string bytes :
       {std::string(), std::string("h"), std::string("hi"), std::string("hi!"), std::string("\0\xff\x80", 3)}) {
    EXPECT_EQ(Base64::decode(Base64::encode(bytes), Base64::Tail::zeroBits), bytes);
  }
  EXPECT_EQ(Base64::encode("hi"), "aGk=");
}

}  // namespace
}  // namespace velkor
