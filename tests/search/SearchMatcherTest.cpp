#include "search/SearchMatcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velkor {
namespace {

using SearchMatcher::Candidate;
using SearchMatcher::Index;
using Indices = std::vector<std::size_t>;

std::optional<int> scoreOf(const std::string& query, const Candidate& candidate, const std::string& locale = "en_US") {
  return SearchMatcher::score(SearchMatcher::words(query, locale), SearchMatcher::prepare(candidate, locale));
}

TEST(SearchMatcher, WorkedExample) {
  std::vector<Candidate> candidates{
      {"Safari", "Search Results"}, {"Terminal", "ssh server"}, {"Sublime Text", "notes.txt"}};
  Index index(candidates, "en_US");

  EXPECT_EQ(index.fields[0].acronym, "ssr");
  EXPECT_EQ(index.fields[1].acronym, "tss");
  EXPECT_EQ(index.fields[2].acronym, "stnt");

  auto st = SearchMatcher::words("st", "en_US");
  EXPECT_EQ(SearchMatcher::score(st, index.fields[0]), 287);
  EXPECT_EQ(SearchMatcher::score(st, index.fields[1]), std::nullopt);
  EXPECT_EQ(SearchMatcher::score(st, index.fields[2]), 736);
  EXPECT_EQ(index.rankedIndices("st"), (Indices{2, 0}));

  EXPECT_EQ(SearchMatcher::score(SearchMatcher::words("sa re", "en_US"), index.fields[0]), 1387);
  EXPECT_EQ(index.rankedIndices("sa re"), (Indices{0}));
}

TEST(SearchMatcher, PreparesFoldedFieldsAcronymAndCombinedText) {
  auto a = SearchMatcher::prepare({"Google Chrome", "Inbox - Mail"}, "en_US");
  EXPECT_EQ(a.fields[0], "google chrome");
  EXPECT_EQ(a.fields[1], "inbox - mail");
  EXPECT_EQ(a.acronym, "gcim");
  EXPECT_EQ(a.combined, "google chrome inbox - mail");

  EXPECT_EQ(SearchMatcher::prepare({"visual studio code", "main.cpp"}, "en_US").acronym, "vscmc");
  // A digit after a letter (and a letter after a digit) continues the run.
  EXPECT_EQ(SearchMatcher::prepare({"Win32 app", "2nd-try x86"}, "en_US").acronym, "wa2tx");
  // An empty title leaves a trailing space in the combined text.
  EXPECT_EQ(SearchMatcher::prepare({"Mail", ""}, "en_US").combined, "mail ");
  // Non-Latin letters and numbers count as well.
  EXPECT_EQ(SearchMatcher::prepare({"Почта России", "٣ письма"}, "ru_RU").acronym, "пр٣п");
}

TEST(SearchMatcher, QueryWords) {
  EXPECT_EQ(SearchMatcher::words("  Safari   Mail ", "en_US"), (std::vector<std::string>{"safari", "mail"}));
  // Tabs, line breaks and no-break or ideographic spaces all split.
  EXPECT_EQ(SearchMatcher::words("a\tb\nc\r\nd\u00A0e\u3000F", "en_US"),
            (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  EXPECT_TRUE(SearchMatcher::words(" \t\n ", "en_US").empty());
  EXPECT_TRUE(SearchMatcher::words("", "en_US").empty());
  // Punctuation stays part of a word.
  EXPECT_EQ(SearchMatcher::words("Notes.TXT", "en_US"), (std::vector<std::string>{"notes.txt"}));
}

TEST(SearchMatcher, MatchingOneWord) {
  struct Case {
    const char* word;
    const char* text;
    std::optional<int> score;
  };
  const std::string longText(120, 'x');
  const Case cases[] = {
      {"mail", "mail", 1000},
      {"ma", "mail", 796},              // prefix: 800 − length of the text
      {"ai", "mail", 599},              // substring at offset 1
      {"ml", "mail", 296},              // in order, span 4
      {"ap", "a-p", 297},               // the example of the rules
      {"ab", "a-xab", 597},             // a later contiguous occurrence beats the in-order walk
      {"aa", "a-a-aa", 596},            // the walk a, a is not contiguous; first "aa" at 4
      {"lm", "mail", std::nullopt},     // order matters
      {"x", "", std::nullopt},          // an empty text matches no word
      {"mails", "mail", std::nullopt},  // longer than the text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchMatcher::match(c.word, c.text), c.score) << c.word << " in " << c.text;
  }
}

TEST(SearchMatcher, CountsUserPerceivedCharacters) {
  // "é" decomposed is one character; "👍🏽" (with a skin tone) is one.
  EXPECT_EQ(SearchMatcher::match("ca", "cafe\u0301"), 796);
  EXPECT_EQ(SearchMatcher::match("ok", "\U0001F44D\U0001F3FDok"), 599);
  // Canonically equivalent characters are equal in either form.
  EXPECT_EQ(SearchMatcher::match("caf\u00E9", "cafe\u0301"), 1000);
  EXPECT_EQ(SearchMatcher::match("cafe\u0301", "caf\u00E9s"), 795);
  // A base letter is not found inside a larger character ("o" with an enclosing circle).
  EXPECT_EQ(SearchMatcher::match("o", "o\u20DDk"), std::nullopt);
  EXPECT_EQ(SearchMatcher::match("k", "o\u20DDk"), 599);
}

// The edge cases of the ranking rules, one row each.
TEST(SearchMatcher, EdgeCases) {
  const std::string hundred(100, 'z');
  const std::string pad100(100, '-');
  const std::string gap(199, 'x');  // one run of letters: no acronym help
  struct Case {
    const char* what;
    std::vector<Candidate> candidates;
    std::string query;
    Indices ranked;
    std::optional<int> scoreOfFirst;  // total of candidate 0, when checked
  };
  const std::vector<Candidate> three{{"Safari", "Search Results"}, {"Terminal", "ssh"}, {"Notes", ""}};
  const Case cases[] = {
      {"empty query returns all in order", three, "", {0, 1, 2}, std::nullopt},
      {"whitespace-only query returns all in order", three, " \t\n", {0, 1, 2}, std::nullopt},
      {"no candidates, empty query", {}, "", {}, std::nullopt},
      {"no candidates, some query", {}, "safari", {}, std::nullopt},
      {"case and diacritics never matter", {{"Email", ""}}, "ÉMAIL", {0}, 1000},
      {"one-character word scores as a prefix", {{"Safari", ""}}, "s", {0}, 794},
      {"one-character word never uses the acronym", {{"ab cd", ""}}, "c", {0}, 597},
      {"two-character word uses the acronym prefix", {{"ab cd", ""}}, "ac", {0}, 738},
      {"acronym match that is not a prefix scores 650", {{"ab cd ef", ""}}, "ae", {0}, 650},
      {"equal totals keep candidate order", {{"Mail", "x"}, {"Mail", "y"}, {"Mail", "z"}}, "mail", {0, 1, 2}, 1000},
      {"higher total first", {{"Notes", "mail draft"}, {"Mail", "inbox"}}, "mail", {1, 0}, 790},
      {"all words must match (AND)", {{"Safari", "Search"}, {"Mail", "Safari"}}, "safari mail", {1}, std::nullopt},
      {"word order does not matter", {{"Mail", "Safari"}}, "safari mail", {0}, 2000},
      {"a repeated word counts twice", {{"Mail", ""}}, "mail mail", {0}, 2000},
      {"straddling match in the combined text is capped at 275", {{"Chrome", "Inbox"}}, "chin", {0}, 275},
      {"prefix of a field of 100 characters scores 700", {{hundred, ""}}, "zz", {0}, 700},
      {"first occurrence at offset 100 scores 500", {{pad100 + "ab", ""}}, "ab", {0}, 500},
      {"in-order span of 200 scores 100", {{"a" + gap + "b", ""}}, "ab", {0}, 100},
  };
  for (const Case& c : cases) {
    Index index(c.candidates, "en_US");
    EXPECT_EQ(index.rankedIndices(c.query), c.ranked) << c.what;
    if (c.scoreOfFirst) {
      EXPECT_EQ(SearchMatcher::score(SearchMatcher::words(c.query, "en_US"), index.fields[0]), c.scoreOfFirst)
          << c.what;
    }
  }
  EXPECT_EQ(SearchMatcher::score({}, SearchMatcher::prepare({"Mail", ""}, "en_US")), 0);
}

// What folding does at its edges: case and diacritics go; width, punctuation
// and spacing stay; full case folding expands "ß" and ligatures; Turkic
// locales keep dotted and dotless i apart.
TEST(SearchMatcher, FoldingEdges) {
  struct Case {
    const char* text;
    const char* locale;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"Straße", "de_DE", {"strasse"}},
      {"STRASSE", "de_DE", {"strasse"}},
      {"ẞ", "de_DE", {"ss"}},                      // capital sharp s
      {"ﬁle ﬂow", "en_US", {"file", "flow"}},      // ligatures expand
      {"Æsir Œuvre", "fr_FR", {"æsir", "œuvre"}},  // but Æ and Œ are letters of their own
      {"École", "fr_FR", {"ecole"}},
      {"Ørsted Łódź", "pl_PL", {"ørsted", "łodz"}},  // ø and ł have no diacritic to remove
      {"İstanbul Irmak", "en_US", {"istanbul", "irmak"}},
      {"İstanbul Irmak", "tr_TR", {"istanbul", "ırmak"}},
      {"ISPARTA", "az_AZ", {"ısparta"}},
      {"ıi", "en_US", {"ıi"}},              // dotless i stays dotless
      {"Ｗｉｄｅ", "en_US", {"ｗｉｄｅ"}},  // width stays
      {"a-b_c.d", "en_US", {"a-b_c.d"}},    // punctuation stays
      {"ΣΊΣΥΦΟΣ", "el_GR", {"σισυφοσ"}},    // final sigma folds like any sigma
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchMatcher::words(c.text, c.locale), c.words) << c.text << " in " << c.locale;
  }

  // Ranking uses the same folding on both sides.
  EXPECT_EQ(scoreOf("strasse", {"Straße", ""}, "de_DE"), 1000);
  EXPECT_EQ(scoreOf("file", {"ﬁle", ""}), 1000);
  EXPECT_EQ(scoreOf("irmak", {"Irmak", ""}, "tr_TR"), std::nullopt);
  EXPECT_EQ(scoreOf("ırmak", {"Irmak", ""}, "tr_TR"), 1000);
  EXPECT_EQ(scoreOf("irmak", {"Irmak", ""}, "en_US"), 1000);
  EXPECT_EQ(scoreOf("wide", {"Ｗｉｄｅ", ""}), std::nullopt);
}

TEST(SearchMatcher, CacheReusesTheIndexUntilCandidatesOrLocaleChange) {
  SearchMatcher::Cache cache;
  EXPECT_FALSE(cache.index.has_value());
  std::vector<Candidate> candidates{{"Safari", "Search Results"}, {"Mail", "Inbox"}};

  EXPECT_EQ(cache.rankedIndices("mail", candidates, "en_US"), (Indices{1}));
  ASSERT_TRUE(cache.index.has_value());
  EXPECT_EQ(cache.candidates, candidates);
  EXPECT_EQ(cache.locale, "en_US");

  // Mark the stored index; while it is reused the mark shows in the results.
  cache.index->fields.pop_back();
  std::vector<Candidate> equalCopy = candidates;
  EXPECT_EQ(cache.rankedIndices("", equalCopy, "en_US"), (Indices{0})) << "reused for an equal list";
  EXPECT_EQ(cache.rankedIndices("safari", equalCopy, "en_US"), (Indices{0})) << "a new query never rebuilds";

  std::vector<Candidate> retitled = candidates;
  retitled[1].title = "Outbox";
  EXPECT_EQ(cache.rankedIndices("", retitled, "en_US"), (Indices{0, 1})) << "a changed title rebuilds";
  EXPECT_EQ(cache.candidates, retitled);

  cache.index->fields.pop_back();
  EXPECT_EQ(cache.rankedIndices("", retitled, "tr_TR"), (Indices{0, 1})) << "a changed locale rebuilds";
  EXPECT_EQ(cache.locale, "tr_TR");
  EXPECT_EQ(cache.index->locale, "tr_TR");

  cache.index->fields.pop_back();
  std::vector<Candidate> shorter{retitled[0]};
  EXPECT_EQ(cache.rankedIndices("", shorter, "tr_TR"), (Indices{0})) << "a shorter list rebuilds";
  EXPECT_EQ(cache.index->fields.size(), 1u);
}

TEST(SearchMatcher, QueriesAreFoldedInTheIndexLocale) {
  Index turkish({{"Irmak", ""}, {"İzmir", ""}}, "tr_TR");
  EXPECT_EQ(turkish.rankedIndices("IRMAK"), (Indices{0}));
  EXPECT_EQ(turkish.rankedIndices("izmir"), (Indices{1}));
  EXPECT_EQ(turkish.rankedIndices("irmak"), (Indices{}));
}

}  // namespace
}  // namespace velkor
