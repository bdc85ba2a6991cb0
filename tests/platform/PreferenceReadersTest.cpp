// Typed reads of user defaults: a value of another type counts as absent.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/PreferenceReaders.h"
#include "platform/sim/MemoryPreferences.h"

namespace velkor {
namespace {

using V = PreferenceValue;
using O = std::optional<V>;

TEST(PreferenceValue, KeepsBooleanIntegerAndRealApart) {
  EXPECT_EQ(V(true).kind(), V::Kind::boolean);
  // The width and signedness of the C++ integer are not kept: int, int64_t and uint32_t all become
  // the one integer kind.
  EXPECT_EQ(V(1).kind(), V::Kind::integer);
  EXPECT_EQ(V(int64_t{1}).kind(), V::Kind::integer);
  EXPECT_EQ(V(uint32_t{1}).kind(), V::Kind::integer);
  EXPECT_EQ(V(1.0).kind(), V::Kind::real);
  EXPECT_EQ(V("yes").kind(), V::Kind::string);  // not converted to a Boolean
  // Equality compares the kind before the value counts, which is why replacing true by 1 is a
  // change for the store tested further down.
  EXPECT_NE(V(true), V(1));
  EXPECT_NE(V(1), V(1.0));
  EXPECT_NE(V(false), V(0));
}

TEST(PreferenceReaders, ScalarTable) {
  const double nan = std::nan("");
  // One row gives one stored value and what each reader must make of it; {} means the reader
  // treats the value as absent.
  struct Case {
    const char* what;
    O value;
    // The strict read takes Booleans only. The number read also takes integers and reals, where
    // anything but zero is true, so 0.5 and -1 are true. Strings are refused by both, even "YES"
    // and "1".
    std::optional<bool> strictBool, numberBool;
    // A real is read as an integer only if it is whole and fits int64_t: 48.0 gives 48, 0.5
    // nothing. The range is uneven: -2^63 is the smallest int64_t and is accepted, while 2^63 is
    // one above the largest and is not. Booleans give no integer.
    std::optional<int64_t> integer;
    std::optional<double> real;
    std::optional<std::string> string;
  } cases[] = {
      {"absent", std::nullopt, {}, {}, {}, {}, {}},
      {"true", V(true), true, true, {}, {}, {}},
      {"false", V(false), false, false, {}, {}, {}},
      {"int 0", V(0), {}, false, 0, 0.0, {}},
      {"int 2", V(2), {}, true, 2, 2.0, {}},
      {"int -1", V(-1), {}, true, -1, -1.0, {}},
      {"real 0.0", V(0.0), {}, false, 0, 0.0, {}},
      {"real 0.5", V(0.5), {}, true, {}, 0.5, {}},
      {"real 48.0", V(48.0), {}, true, 48, 48.0, {}},
      {"real -3.0", V(-3.0), {}, true, -3, -3.0, {}},
      {"real 1e300", V(1e300), {}, true, {}, 1e300, {}},
      {"real 2^63", V(9223372036854775808.0), {}, true, {}, 9223372036854775808.0, {}},
      {"real -2^63",
       V(-9223372036854775808.0),
       {},
       true,
       std::numeric_limits<int64_t>::min(),
       -9223372036854775808.0,
       {}},
      {"infinity", V(HUGE_VAL), {}, true, {}, HUGE_VAL, {}},
      {"string YES", V("YES"), {}, {}, {}, {}, "YES"},
      {"string 1", V("1"), {}, {}, {}, {}, "1"},
      {"empty string", V(""), {}, {}, {}, {}, ""},
      {"data", V(V::Data{1, 2}), {}, {}, {}, {}, {}},
      {"array", V(V::Array{V(true)}), {}, {}, {}, {}, {}},
      {"dictionary", V(V::Dictionary{{"a", V(1)}}), {}, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readBool(c.value), c.strictBool) << c.what;
    EXPECT_EQ(readNumberAsBool(c.value), c.numberBool) << c.what;
    EXPECT_EQ(readInt(c.value), c.integer) << c.what;
    EXPECT_EQ(readDouble(c.value), c.real) << c.what;
    EXPECT_EQ(readString(c.value), c.string) << c.what;
  }
  // NaN stands outside the table because it is unequal to itself, so the readDouble comparison
  // could not pass. It is not zero, hence true, and it has no integer value.
  EXPECT_EQ(readNumberAsBool(V(nan)), true);
  EXPECT_FALSE(readInt(V(nan)));
}

TEST(PreferenceReaders, Collections) {
  const V strings(V::Array{V("a"), V(""), V("c")});
  const V mixed(V::Array{V("a"), V(1)});
  const V empty(V::Array{});
  const V dictionary(V::Dictionary{{"k", V("v")}});

  EXPECT_EQ(readStringArray(strings), (std::vector<std::string>{"a", "", "c"}));
  EXPECT_FALSE(readStringArray(mixed)) << "one element of another type: the whole list is absent";
  // An empty array is a present list with no elements, which differs from the absent result of the
  // next two reads.
  EXPECT_EQ(readStringArray(empty), std::vector<std::string>{});
  EXPECT_FALSE(readStringArray(V("a")));
  EXPECT_FALSE(readStringArray(std::nullopt));

  // Unlike readStringArray, readArray does not look at the element types, so the mixed list comes
  // back whole.
  EXPECT_EQ(readArray(mixed)->size(), 2u);
  EXPECT_FALSE(readArray(dictionary));
  EXPECT_EQ(readDictionary(dictionary)->at("k"), V("v"));
  EXPECT_FALSE(readDictionary(strings));
  EXPECT_EQ(readData(V(V::Data{0, 255})), (V::Data{0, 255}));
  // Text is not converted to bytes; only a value of the data kind is read as data.
  EXPECT_FALSE(readData(V("AP8=")));
}

TEST(MemoryPreferences, StoresAndNotifiesChanges) {
  // The starting value is in place before the observer is added, so it is heard of only when it is
  // removed.
  MemoryPreferences preferences("local.test", {{"kept", V(1)}});
  std::vector<std::string> heard;
  auto token = preferences.addObserver([&](const std::string& key) { heard.push_back(key); });

  preferences.set("a", V(true));
  preferences.set("a", V(true));  // same value: no change
  preferences.set("a", V(1));     // same truth, another type: a change
  preferences.remove("missing");  // nothing to remove
  preferences.remove("kept");
  // Five calls give three notices: the first set of "a", its change from true to 1, and the
  // removal of "kept".
  EXPECT_EQ(heard, (std::vector<std::string>{"a", "a", "kept"}));
  EXPECT_EQ(preferences.get("a"), V(1));
  EXPECT_FALSE(preferences.get("kept"));
  EXPECT_EQ(preferences.domain(), "local.test");
  EXPECT_EQ(preferences.status().problem, PreferencesProblem::none);

  // An observer may use the store while it is being told.
  preferences.addObserver([&](const std::string& key) {
    // The inner set notifies this observer again, with "echo". The test for "b" ends the recursion
    // there.
    if (key == "b") preferences.set("echo", *preferences.get("b"));
  });
  preferences.set("b", V("x"));
  EXPECT_EQ(preferences.get("echo"), V("x"));

  // Takes away only the first observer. The second stays and ignores "c", so an empty list shows
  // that the token picked the right one.
  preferences.removeObserver(token);
  heard.clear();
  preferences.set("c", V(2.5));
  EXPECT_TRUE(heard.empty());
  // Left in the store are "a", "b", "echo" and "c"; "kept" was removed above.
  EXPECT_EQ(preferences.snapshot().size(), 4u);
}

}  // namespace
}  // namespace velkor
