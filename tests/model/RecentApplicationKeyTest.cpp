// Keys of the application-recency list: construction, equality and hashing.
#include <gtest/gtest.h>

#include <unordered_set>

#include "model/ProcessFakesSupport.h"
#include "model/RecentApplicationKey.h"
#include "model/StandardizedPath.h"
#include "model/SwitcherAppOrder.h"
#include "model/SwitcherAppOrdering.h"

namespace velkor {
namespace {

using Key = RecentApplicationKey;
using S = std::optional<std::string>;

// A number above zero decides alone, and bundle and executable are ignored. Otherwise the two
// texts make the key, with an absent one stored as empty; when both are absent or empty there is
// no key.
TEST(RecentApplicationKey, MakeFromParts) {
  struct Case {
    int32_t pid;
    S bundle, executable;
    std::optional<Key> expected;
  } cases[] = {
      {42, std::nullopt, std::nullopt, Key::process(42)},
      {42, "local.editor", "/bin/editor", Key::process(42)},
      {1, std::nullopt, std::nullopt, Key::process(1)},
      {0, std::nullopt, std::nullopt, std::nullopt},
      {0, "", "", std::nullopt},
      {-1, "local.editor", std::nullopt, Key::application("local.editor", "")},
      {-1, std::nullopt, "/bin/editor", Key::application("", "/bin/editor")},
      {0, "local.editor", "/bin/editor", Key::application("local.editor", "/bin/editor")},
  };
  for (const auto& c : cases) EXPECT_EQ(Key::make(c.pid, c.bundle, c.executable), c.expected) << c.pid;
}

TEST(RecentApplicationKey, MakeFromApplicationStandardizesExecutable) {
  // The path is cleaned before it enters the key: the dot goes, bin/.. cancels out and the double
  // slash becomes one, so different spellings of one path give one key.
  auto app = testing::makeApp(0, "/opt/Editor/./bin/../bin//editor", "local.editor");
  EXPECT_EQ(Key::make(*app), Key::application("local.editor", "/opt/Editor/bin/editor"));
  app->pid = 9;
  EXPECT_EQ(Key::make(*app), Key::process(9));
  auto anonymous = testing::makeApp(-1);
  EXPECT_EQ(Key::make(*anonymous), std::nullopt);
}

TEST(RecentApplicationKey, EqualityAndHash) {
  // Chosen to catch keys that merge their parts: a with b and ab with an empty text both join to
  // ab, and process 7 stands beside an application whose executable is the text 7.
  const Key keys[] = {
      Key::process(7),
      Key::process(8),
      Key::application("a", "b"),
      Key::application("a", "c"),
      Key::application("b", "b"),
      Key::application("", "7"),
      Key::application("ab", ""),
      Key::application("a", "b/"),
  };
  std::unordered_set<Key> set;
  for (const auto& key : keys) EXPECT_TRUE(set.insert(key).second);
  // Compares the pairs in both orders and with themselves, so equality must be symmetric as well
  // as exact.
  for (size_t i = 0; i < std::size(keys); ++i)
    for (size_t j = 0; j < std::size(keys); ++j) EXPECT_EQ(keys[i] == keys[j], i == j) << i << " " << j;
  EXPECT_TRUE(set.count(Key::application("a", "b")));
  EXPECT_TRUE(set.count(Key::process(7)));
  // The case number is fed first: a process key never hashes like an
  // application key built from the same number.
  EXPECT_NE(std::hash<Key>{}(Key::process(0)), std::hash<Key>{}(Key::application("", "")));
  EXPECT_EQ(Key::process(7).pid(), 7);
  EXPECT_EQ(Key::application("a", "").pid(), std::nullopt);
}

TEST(RecentApplicationKey, SwitcherAppOrderComparesKeys) {
  SwitcherAppOrder a{Key::process(3), "local.a", "A", false};
  SwitcherAppOrder b = a;
  EXPECT_EQ(a, b);
  b.key = Key::application("local.a", "");
  EXPECT_NE(a, b);

  // The ordering finds a record's recency by its key alone: the process key
  // listed as recent puts "Zed" first; the application key of the same bundle
  // is another key, so the names decide.
  SwitcherAppOrder zed{Key::process(3), "local.a", "Zed", false};
  const SwitcherAppOrder alpha{Key::application("local.b", ""), "local.b", "Alpha", false};
  const std::vector<Key> recent{Key::process(3)};
  // The result holds positions in the given list, so {0, 1} puts Zed before Alpha against the
  // order of names.
  EXPECT_EQ(SwitcherAppOrdering::indices({zed, alpha}, {}, recent, "recent", {}), (std::vector<size_t>{0, 1}));
  zed.key = Key::application("local.a", "");
  EXPECT_EQ(SwitcherAppOrdering::indices({zed, alpha}, {}, recent, "recent", {}), (std::vector<size_t>{1, 0}));
  EXPECT_EQ(SwitcherAppOrdering::indices({zed, alpha}, {}, {Key::application("local.a", "")}, "recent", {}),
            (std::vector<size_t>{0, 1}));
}

TEST(StandardizedPath, RemovesDotSegmentsLexically) {
  // At the root a leading .. is dropped, but in a relative path it must stay: in a/../../b the
  // first .. cancels a and the second has nothing left to remove, giving ../b. Names that merely
  // begin with dots, such as ..x, are ordinary.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/c", "/a/b/c"},
      {"/a/./b/../c", "/a/c"},
      {"/a//b/", "/a/b"},
      {"/../a", "/a"},
      {"/", "/"},
      {"/..", "/"},
      {"a/../../b", "../b"},
      {"./a", "a"},
      {".", "."},
      {"", ""},
      {"/a/b/../../..", "/"},
      {"/a/.hidden/..x", "/a/.hidden/..x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(standardizedPath(in), out) << in;
}

}  // namespace
}  // namespace velkor
