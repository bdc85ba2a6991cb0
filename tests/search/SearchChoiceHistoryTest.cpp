/*
 * Checks how search texts are turned into keys and how a bounded history links each key to the
 * target last chosen for it. Remembering and looking up both normalize the text first, so spelling
 * variants meet at one entry, and a text without a key is neither stored nor found. The history
 * keeps a map of targets and a list of keys from oldest to newest, which must agree after each
 * change. The last test stores real search targets instead of numbers.
 */
#include "search/SearchChoiceHistory.h"

#include <gtest/gtest.h>

#include <string>

#include "search/LearnedSearchTarget.h"
#include "search/SearchChoiceQuery.h"
#include "search/SearchTestRows.h"

namespace velkor {
namespace {

const std::string kLocale = "en_US";

// These texts are already in normalized form, so they can be compared directly with the keys in
// order().
std::string keyOf(int i) { return "query " + std::to_string(i); }

TEST(SearchChoiceQuery, Normalization) {
  struct Case {
    std::string text;
    std::optional<std::string> key;
  };
  const std::string word127(127, 'a');
  // The 128-byte limit applies to the normalized key, not to the typed text. Runs of white space
  // shrink to one space and the ends are trimmed: 127 letters, three spaces and "b" become 127 + 1
  // + 1 = 129 bytes and are refused, while 126 letters with two spaces at each end are 130 bytes
  // typed but give a key of 126.
  const Case cases[] = {
      {"  Café   MENU ", "cafe menu"},
      {"cafe menu", "cafe menu"},
      {"Straße\tNotes\n", "strasse notes"},
      {"", std::nullopt},
      {" \t\n ", std::nullopt},
      {std::string(128, 'A'), std::string(128, 'a')},                // exactly 128 bytes
      {std::string(129, 'a'), std::nullopt},                         // 129 bytes
      {word127 + "   " + "b", std::nullopt},                         // 129 bytes once joined
      {"  " + std::string(126, 'a') + "  ", std::string(126, 'a')},  // spacing doesn't count
      {std::string(64, 'a') + "é", std::string(64, 'a') + "e"},      // folding shortens before the count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchChoiceQuery::normalized(c.text, kLocale), c.key) << c.text;
  }
  // Multi-byte characters count in bytes: 65 × "ж" (2 bytes each) is 130 bytes.
  std::string zhe;
  for (int i = 0; i < 65; ++i) zhe += "ж";
  EXPECT_EQ(SearchChoiceQuery::normalized(zhe, "ru_RU"), std::nullopt);
}

TEST(SearchChoiceHistory, TextsThatNormalizeAlikeShareOneEntry) {
  SearchChoiceHistory<int> history(64);
  history.remember(1, "  Café   MENU ", kLocale);
  EXPECT_EQ(history.choice("cafe menu", kLocale), 1);
  history.remember(2, "CAFE menu", kLocale);
  EXPECT_EQ(history.choice("  café menu", kLocale), 2);
  // The list holds the normalized key, and remembering it a second time moves it rather than
  // adding a duplicate.
  EXPECT_EQ(history.order(), (std::vector<std::string>{"cafe menu"}));
  EXPECT_EQ(history.choices().size(), 1u);
  // The session search looks its already normalized key up the same way.
  EXPECT_EQ(history.choice("cafe menu", kLocale), 2);
}

TEST(SearchChoiceHistory, TextsWithoutAKeyAreNeverRememberedOrFound) {
  SearchChoiceHistory<int> history(64);
  history.remember(1, "   ", kLocale);
  history.remember(2, std::string(129, 'x'), kLocale);
  EXPECT_TRUE(history.choices().empty());
  EXPECT_TRUE(history.order().empty());
  EXPECT_EQ(history.choice("   ", kLocale), std::nullopt);
  EXPECT_EQ(history.choice(std::string(129, 'x'), kLocale), std::nullopt);

  // At exactly 128 bytes the text has a key again, and an upper-case lookup folds to the same one.
  history.remember(3, std::string(128, 'x'), kLocale);
  EXPECT_EQ(history.choice(std::string(128, 'X'), kLocale), 3);
}

TEST(SearchChoiceHistory, EvictsTheOldestKeyBeyondTheLimit) {
  SearchChoiceHistory<int> history(64);
  for (int i = 0; i < 64; ++i) history.remember(i, keyOf(i), kLocale);
  EXPECT_EQ(history.order().size(), 64u);

  // Remembering key 0 again replaces its target and makes it the newest.
  history.remember(100, keyOf(0), kLocale);
  // The front is the next key to be evicted. Key 0 has moved to the back, leaving 1, 2, ... 63, 0.
  EXPECT_EQ(history.order().front(), keyOf(1));
  EXPECT_EQ(history.order().back(), keyOf(0));

  // The 65th distinct key evicts the oldest one, which is now key 1.
  history.remember(64, keyOf(64), kLocale);
  EXPECT_EQ(history.order().size(), 64u);
  EXPECT_EQ(history.choices().size(), 64u);
  EXPECT_EQ(history.choice(keyOf(1), kLocale), std::nullopt);
  EXPECT_EQ(history.choice(keyOf(0), kLocale), 100);
  EXPECT_EQ(history.choice(keyOf(64), kLocale), 64);

  // After key 1 went, the list ran from 2 to 63, then 0 and 64. Key 65 therefore pushes out key 2,
  // while the refreshed key 0 stays.
  history.remember(65, keyOf(65), kLocale);
  EXPECT_EQ(history.choice(keyOf(2), kLocale), std::nullopt);
  EXPECT_EQ(history.choice(keyOf(0), kLocale), 100);

  // order holds exactly the keys of choices, each once.
  std::vector<std::string> keys;
  for (const auto& [key, target] : history.choices()) keys.push_back(key);
  std::vector<std::string> order = history.order();
  // Only this copy is sorted, so the comparison relies on choices() giving its keys in ascending
  // order. Equal lists also rule out a key listed twice.
  std::sort(order.begin(), order.end());
  EXPECT_EQ(keys, order);
}

TEST(SearchChoiceHistory, LimitsBelowOneKeepNothing) {
  // Zero and negative limits must leave both the map and the list empty, not just one of them.
  for (int limit : {0, -1}) {
    SearchChoiceHistory<int> history(limit);
    history.remember(1, "mail", kLocale);
    EXPECT_TRUE(history.choices().empty());
    EXPECT_TRUE(history.order().empty());
  }
  // One is the smallest limit that stores anything: each new key replaces the one before.
  SearchChoiceHistory<int> one(1);
  one.remember(1, "mail", kLocale);
  one.remember(2, "notes", kLocale);
  EXPECT_EQ(one.order(), (std::vector<std::string>{"notes"}));
}

TEST(SearchChoiceHistory, ClearKeepsTheLimit) {
  SearchChoiceHistory<int> history(2);
  history.remember(1, "a", kLocale);
  history.clear();
  EXPECT_TRUE(history.choices().empty());
  EXPECT_EQ(history.limit(), 2);
  // Three keys after clearing show that the limit of 2 still evicts: "a" goes, and "b" and "c"
  // stay.
  history.remember(1, "a", kLocale);
  history.remember(2, "b", kLocale);
  history.remember(3, "c", kLocale);
  EXPECT_EQ(history.order(), (std::vector<std::string>{"b", "c"}));
}

TEST(SearchChoiceHistory, RemembersWindowsAndTabs) {
  // One history holds both kinds of target, so a reader must check which kind came back before
  // using it.
  SearchChoiceHistory<LearnedSearchTarget> history(kLearnedSearchChoiceLimit);
  auto app = std::make_shared<searchtest::FakeApplication>(42, "com.example.editor");
  WindowItem row = searchtest::windowRow(app, "file:///home/u/notes.txt", "notes.txt");
  BrowserBridgeSelection tab{Uuid::random(), {"org.chromium.chromium", 77, "100:5"}, "snap-1", 9};

  history.remember(row, "notes", kLocale);
  history.remember(tab, "docs", kLocale);

  auto window = history.choice("NOTES", kLocale);
  ASSERT_TRUE(window && std::holds_alternative<WindowItem>(*window));
  // The window and the process identity are compared separately, as both must survive storage for
  // the row to be matched to its window later.
  EXPECT_EQ(std::get<WindowItem>(*window).window, row.window);
  EXPECT_EQ(std::get<WindowItem>(*window).processIdentity, row.processIdentity);

  auto chosenTab = history.choice("docs", kLocale);
  ASSERT_TRUE(chosenTab && std::holds_alternative<BrowserBridgeSelection>(*chosenTab));
  EXPECT_EQ(std::get<BrowserBridgeSelection>(*chosenTab), tab);
  // Changing the snapshot alone makes the selection unequal, so the equality above also shows that
  // the snapshot was kept.
  BrowserBridgeSelection otherSnapshot = tab;
  otherSnapshot.snapshot = "snap-2";
  EXPECT_FALSE(std::get<BrowserBridgeSelection>(*chosenTab) == otherSnapshot);
}

}  // namespace
}  // namespace velkor
