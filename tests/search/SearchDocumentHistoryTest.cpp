/*
 * Follows a search text to the document remembered for it, from checking a bundle and URL to
 * finding the window row that shows the document again. DocumentUrl::parse feeds
 * SearchDocumentChoice::make, and SearchDocumentHistory::remember stores the result as one
 * dictionary in an array under kSearchDocumentChoicesKey, which choice and records read back. Some
 * tests write that preference directly instead, to see how malformed arrays are read. The matcher
 * and candidate tests at the end need no preferences: they turn rows into candidates and look for
 * a single match.
 */
#include "search/SearchDocumentHistory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/linux/JsonFilePreferences.h"
#include "platform/sim/MemoryPreferences.h"
#include "search/SearchTestRows.h"
#include "support/ScopedCharacterLocale.h"

namespace velkor {
namespace {

const std::string kDocumentLocale = "en_US";

using Dictionary = PreferenceValue::Dictionary;
using Array = PreferenceValue::Array;

// Pass only a pair that both steps accept. EXPECT_TRUE records a failure without returning, and
// ASSERT_TRUE cannot be used in a function that returns a value, so the dereferences rely on the
// caller.
SearchDocumentChoice choiceOf(const std::string& bundle, const std::string& url) {
  auto parsed = DocumentUrl::parse(url);
  EXPECT_TRUE(parsed) << url;
  auto choice = SearchDocumentChoice::make(bundle, *parsed);
  EXPECT_TRUE(choice) << bundle << " " << url;
  return *choice;
}

// Takes the strings unchecked, so a test can store elements that SearchDocumentChoice::make
// refuses, such as one with an empty bundle.
PreferenceValue element(const std::string& query, const std::string& bundle, const std::string& document) {
  return Dictionary{{"query", query}, {"bundle", bundle}, {"document", document}};
}

// Reads the raw array instead of calling records(), so it shows what was really written, in stored
// order. An unset preference gives an empty list. Use it only on arrays written by remember: the
// casts are dereferenced without a check.
std::vector<std::string> storedQueries(const Preferences& preferences) {
  std::vector<std::string> out;
  auto stored = preferences.get(kSearchDocumentChoicesKey);
  if (!stored) return out;
  for (const auto& e : *stored->getIf<Array>()) out.push_back(*e.getIf<Dictionary>()->at("query").getIf<std::string>());
  return out;
}

TEST(SearchDocumentChoice, Validation) {
  struct Case {
    std::string bundle;
    std::string url;
    bool accepted;
    // Both stored texts stay empty in refused rows, because the loop moves on before comparing
    // them.
    std::string storedBundle = "";
    std::string storedDocument = "";
  };
  const std::string longPath = "file:///" + std::string(8192 - 8, 'a');  // 8192 bytes
  // The bundle is trimmed and lowercased, while the URL keeps its scheme, host case and escapes
  // and only has dot segments resolved: in /home/u/./docs/../a%20b.txt the "." goes and "docs/.."
  // cancels out. A ".." above the root is dropped. The row with the embedded NUL passes the length
  // 12, as a string built from the bare literal would end at "com.ex".
  const Case cases[] = {
      {"com.example.Editor", "file:///home/u/a.txt", true, "com.example.editor", "file:///home/u/a.txt"},
      {"  COM.Example.Editor \n", "file:///a.txt", true, "com.example.editor", "file:///a.txt"},
      {"x", "file://localhost/a.txt", true, "x", "file://localhost/a.txt"},
      {"x", "file://LocalHost/a.txt", true, "x", "file://LocalHost/a.txt"},
      {"x", "FILE:///a.txt", true, "x", "FILE:///a.txt"},
      {"x", "file:/a.txt", true, "x", "file:/a.txt"},
      {"x", "file:///home/u/./docs/../a%20b.txt", true, "x", "file:///home/u/a%20b.txt"},
      {"x", "file:///../../a.txt", true, "x", "file:///a.txt"},
      {"x", longPath, true, "x", longPath},
      {"x", longPath + "a", false},               // 8193 bytes
      {"x", "file:///a.txt?x=1", false},          // query
      {"x", "file:///a.txt#top", false},          // fragment
      {"x", "file:///a.txt?", false},             // an empty query is still a query
      {"x", "file://server/a.txt", false},        // another host
      {"x", "file://me@localhost/a.txt", false},  // a user
      {"x", "file://localhost:21/a.txt", false},  // a port
      {"x", "file:///a%00b.txt", false},          // a NUL no path holds
      {"x", "file:///x%2F..%2Fa.txt", false},     // a "/" no name holds
      {"x", "file:a.txt", false},                 // relative path
      {"x", "https://example.com/a.txt", false},  // not a file URL
      {"x", "notes/a.txt", false},                // no scheme at all
      {"", "file:///a.txt", false},
      {" \t\n", "file:///a.txt", false},
      {std::string(256, 'b'), "file:///a.txt", true, std::string(256, 'b'), "file:///a.txt"},
      {std::string(257, 'b'), "file:///a.txt", false},
      {std::string("com.ex\0ample", 12), "file:///a.txt", false},
  };
  // The same under any locale: a Turkish one lowers "I" to a dotless i, or
  // leaves it as it is.
  if (!test::underEachCharacterLocale([&](const char*) {
        for (const Case& c : cases) {
          auto url = DocumentUrl::parse(c.url);
          // Refused rows must parse as well, so that their refusal can only come from make and not
          // from the parser.
          ASSERT_TRUE(url) << c.url;
          auto choice = SearchDocumentChoice::make(c.bundle, *url);
          // The URL is cut to 60 bytes because some rows hold more than 8000.
          ASSERT_EQ(choice.has_value(), c.accepted) << c.bundle << " " << c.url.substr(0, 60);
          if (!choice) continue;
          EXPECT_EQ(choice->bundle, c.storedBundle);
          EXPECT_EQ(choice->document.absoluteString(), c.storedDocument);
        }
      }))
    return;
  // Texts that are no URL at all are refused by the parser.
  for (const char* text : {"file:///a b.txt", "file:///a%2.txt", "file:///ä.txt", "file:///a|b"}) {
    // A raw space, a "%" without two hex digits after it, a raw non-ASCII letter and a bar: none
    // may appear in a URL like this.
    EXPECT_FALSE(DocumentUrl::parse(text)) << text;
  }
}

TEST(SearchDocumentHistory, RememberLookUpReplaceAndRemove) {
  MemoryPreferences preferences;
  auto a = choiceOf("com.example.editor", "file:///home/u/a.txt");
  auto b = choiceOf("com.example.editor", "file:///home/u/b.txt");

  // The key ignores case and diacritics and collapses runs of spaces, so "Cafe  Notes", "café
  // notes" and "CAFE NOTES" all share the one record "cafe notes".
  SearchDocumentHistory::remember(a, "Cafe  Notes", preferences, kDocumentLocale);
  EXPECT_EQ(SearchDocumentHistory::choice("café notes", preferences, kDocumentLocale), a);
  EXPECT_EQ(storedQueries(preferences), (std::vector<std::string>{"cafe notes"}));
  // Comparing the whole value fixes the stored format: three string fields, with the folded query
  // and not the text as typed.
  EXPECT_EQ(*preferences.get(kSearchDocumentChoicesKey),
            PreferenceValue(Array{element("cafe notes", "com.example.editor", "file:///home/u/a.txt")}));

  SearchDocumentHistory::remember(b, "other", preferences, kDocumentLocale);
  // The stored order goes from "cafe notes", "other" to "other", "cafe notes": the earlier record
  // is taken out and the new one appended, so a query is not stored twice.
  SearchDocumentHistory::remember(b, "CAFE NOTES", preferences, kDocumentLocale);
  EXPECT_EQ(SearchDocumentHistory::choice("cafe notes", preferences, kDocumentLocale), b);
  // Replacing makes the query the newest record.
  EXPECT_EQ(storedQueries(preferences), (std::vector<std::string>{"other", "cafe notes"}));

  // An empty optional in place of a choice forgets the query. "cafe notes" is left as the only
  // record, which sets up the next removal.
  SearchDocumentHistory::remember(std::nullopt, "other", preferences, kDocumentLocale);
  EXPECT_EQ(SearchDocumentHistory::choice("other", preferences, kDocumentLocale), std::nullopt);
  // Removing the only stored query removes the default instead of storing [].
  SearchDocumentHistory::remember(std::nullopt, "cafe notes", preferences, kDocumentLocale);
  EXPECT_FALSE(preferences.get(kSearchDocumentChoicesKey).has_value());

  // A text without a key neither reads nor writes.
  preferences.set(kSearchDocumentChoicesKey, "not an array");
  // A remember that went on with an empty key would have replaced this string with an array.
  // Finding the string unchanged shows that it returned before writing.
  SearchDocumentHistory::remember(a, "   ", preferences, kDocumentLocale);
  EXPECT_EQ(*preferences.get(kSearchDocumentChoicesKey), PreferenceValue("not an array"));
  EXPECT_EQ(SearchDocumentHistory::choice("   ", preferences, kDocumentLocale), std::nullopt);
}

TEST(SearchDocumentHistory, KeepsTheNewest64Records) {
  MemoryPreferences preferences;
  auto a = choiceOf("com.example.editor", "file:///a.txt");
  for (int i = 0; i < 64; ++i)
    SearchDocumentHistory::remember(a, "q" + std::to_string(i), preferences, kDocumentLocale);
  EXPECT_EQ(storedQueries(preferences).size(), 64u);
  // Record 65 exceeds the limit, so the oldest, q0, falls off the front and q1 to q64 remain.
  SearchDocumentHistory::remember(a, "q64", preferences, kDocumentLocale);
  auto queries = storedQueries(preferences);
  // Has to stop the test on failure, since front() and back() are undefined on an empty vector.
  ASSERT_EQ(queries.size(), 64u);
  EXPECT_EQ(queries.front(), "q1");
  EXPECT_EQ(queries.back(), "q64");
  EXPECT_EQ(SearchDocumentHistory::choice("q0", preferences, kDocumentLocale), std::nullopt);
}

TEST(SearchDocumentHistory, ReadingStoredArrays) {
  const PreferenceValue good = element("notes", "com.example.editor", "file:///n.txt");
  const auto notes = choiceOf("com.example.editor", "file:///n.txt");
  struct Case {
    const char* what;
    PreferenceValue stored;
    std::vector<std::string> queries;  // what records() gives, oldest first
  };
  // Every copy is valid by itself, so only the element count can explain an empty result.
  Array many(257, good);
  // The 255 fillers share one query and collapse into one record. The array thus reaches its limit
  // of 256 elements while staying far below the limit of 64 records.
  Array exactly256(255, element("filler", "x", "file:///f"));
  exactly256.push_back(good);
  Array seventy;
  for (int i = 0; i < 70; ++i) seventy.push_back(element("q" + std::to_string(i), "x", "file:///f"));
  // 70 stored records less the 64 kept leaves 6 to drop, so the list starts at q6 and ends at q69.
  std::vector<std::string> newest64;
  for (int i = 6; i < 70; ++i) newest64.push_back("q" + std::to_string(i));

  // An element with a usable query but a refused document still counts as the newest of its query:
  // "notes" with an https URL after the good "notes" yields nothing, not the older file. An
  // additional field that is not a string disqualifies an element even when its three required
  // fields are fine.
  const Case cases[] = {
      {"not an array", PreferenceValue("x"), {}},
      {"257 elements read as none", many, {}},
      {"256 elements are read", exactly256, {"filler", "notes"}},
      {"only the newest 64 records", seventy, newest64},
      {"newest of a query wins", Array{element("Notes", "x", "file:///old"), good}, {"notes"}},
      {"invalid newest hides older", Array{good, element("notes", "x", "https://example.com/")}, {}},
      {"unnormalizable query skipped", Array{element("  ", "x", "file:///a"), good}, {"notes"}},
      {"non-string value skipped",
       Array{Dictionary{{"query", "a"}, {"bundle", "x"}, {"document", "file:///a"}, {"extra", true}}, good},
       {"notes"}},
      {"non-dictionary skipped", Array{PreferenceValue(int64_t{3}), good}, {"notes"}},
      {"missing document skipped", Array{Dictionary{{"query", "a"}, {"bundle", "x"}}, good}, {"notes"}},
      {"unparsable document skipped", Array{element("a", "x", "file:///a b"), good}, {"notes"}},
  };
  for (const Case& c : cases) {
    MemoryPreferences preferences;
    preferences.set(kSearchDocumentChoicesKey, c.stored);
    std::vector<std::string> queries;
    // Only the folded queries and their order are compared here, not the choices.
    for (const auto& [query, choice] : SearchDocumentHistory::records(preferences, kDocumentLocale))
      queries.push_back(query);
    EXPECT_EQ(queries, c.queries) << c.what;
  }

  // An oversized array is ignored as a whole; the next write stores only the new record.
  MemoryPreferences preferences;
  preferences.set(kSearchDocumentChoicesKey, many);
  EXPECT_EQ(SearchDocumentHistory::choice("notes", preferences, kDocumentLocale), std::nullopt);
  SearchDocumentHistory::remember(notes, "mail", preferences, kDocumentLocale);
  EXPECT_EQ(storedQueries(preferences), (std::vector<std::string>{"mail"}));

  // Two records of one query, the newer invalid: the next write drops both.
  preferences.set(kSearchDocumentChoicesKey, Array{good, element("notes", "", "file:///n.txt")});
  EXPECT_EQ(SearchDocumentHistory::choice("notes", preferences, kDocumentLocale), std::nullopt);
  SearchDocumentHistory::remember(notes, "mail", preferences, kDocumentLocale);
  EXPECT_EQ(storedQueries(preferences), (std::vector<std::string>{"mail"}));
}

TEST(SearchDocumentHistory, SurvivesARestartThroughThePreferencesFile) {
  // mkdtemp replaces the six X characters in place, so this must be a writable array, and it holds
  // the real folder name afterwards.
  char pattern[] = "/tmp/velkor-search-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;
  // Only the temporary folder exists so far. The store itself has to create the subfolder when it
  // first writes.
  const std::string path = (folder / "Swivane" / "local.swivane.app.json").string();
  // Normalized when the choice is made: the bundle loses its spaces and capitals and the path its
  // "." segment, while %20 stays escaped.
  auto a = choiceOf(" Com.Example.Editor ", "file:///home/u/My%20Notes/./a.txt");
  auto b = choiceOf("org.example.viewer", "file://localhost/srv/b.pdf");
  {
    // Each store lives in its own block, so the next one can get the records only from the file.
    JsonFilePreferences preferences(path);
    SearchDocumentHistory::remember(a, "Café Notes", preferences, kDocumentLocale);
    SearchDocumentHistory::remember(b, "report", preferences, kDocumentLocale);
    ASSERT_EQ(preferences.status().problem, PreferencesProblem::none);
  }
  {
    JsonFilePreferences reopened(path);
    EXPECT_EQ(SearchDocumentHistory::choice("cafe notes", reopened, kDocumentLocale), a);
    EXPECT_EQ(SearchDocumentHistory::choice("REPORT", reopened, kDocumentLocale), b);
    EXPECT_EQ(a.document.absoluteString(), "file:///home/u/My%20Notes/a.txt");
    EXPECT_EQ(storedQueries(reopened), (std::vector<std::string>{"cafe notes", "report"}));
    // A removal has to reach the file too, which the third store checks.
    SearchDocumentHistory::remember(std::nullopt, "cafe notes", reopened, kDocumentLocale);
  }
  {
    JsonFilePreferences reopened(path);
    EXPECT_EQ(SearchDocumentHistory::choice("cafe notes", reopened, kDocumentLocale), std::nullopt);
    EXPECT_EQ(SearchDocumentHistory::choice("report", reopened, kDocumentLocale), b);
  }
  std::filesystem::remove_all(folder);
}

// A match needs exactly one row of the application showing the document, and each other row of
// that application must be readable. An unreadable window might show the same document, so it
// turns the answer into none. Rows of other applications don't count either way.
TEST(SearchDocumentMatcher, FindsTheOneRowShowingTheDocument) {
  auto choice = choiceOf("com.example.editor", "file:///home/u/a.txt");
  // The document stays empty both for a missing URL and for one that does not parse.
  auto candidate = [](std::optional<std::string> bundle, std::optional<std::string> url, bool inspectable = true) {
    SearchDocumentCandidate c;
    c.bundle = std::move(bundle);
    if (url) c.document = DocumentUrl::parse(*url);
    c.inspectableWindow = inspectable;
    return c;
  };
  const std::string editor = "com.example.editor";
  struct Case {
    const char* what;
    std::vector<SearchDocumentCandidate> candidates;
    std::optional<std::size_t> index;
  };
  // The index counts positions in the full list, not among the rows of the application. In the
  // first case row 0 has the wrong bundle and row 1 the wrong document, and row 2 matches once
  // case and "./" are ignored. Bundles of rows are compared without trimming, unlike the bundle
  // given to make.
  const Case cases[] = {
      {"one row shows it",
       {candidate("other", "file:///home/u/a.txt"), candidate(editor, "file:///home/u/b.txt"),
        candidate("Com.Example.EDITOR", "file:///home/u/./a.txt")},
       2},
      {"no row of the application", {candidate("other", "file:///home/u/a.txt")}, std::nullopt},
      {"a row without a bundle never belongs",
       {candidate(std::nullopt, "file:///home/u/a.txt"), candidate(editor, "file:///home/u/a.txt")},
       1},
      {"two rows show it",
       {candidate(editor, "file:///home/u/a.txt"), candidate(editor, "file:///home/u/a.txt")},
       std::nullopt},
      {"another window of the application has no document",
       {candidate(editor, "file:///home/u/a.txt"), candidate(editor, std::nullopt)},
       std::nullopt},
      {"another window of the application is not inspectable",
       {candidate(editor, "file:///home/u/a.txt"), candidate(editor, "file:///home/u/c.txt", false)},
       std::nullopt},
      {"another window shows an invalid document",
       {candidate(editor, "file:///home/u/a.txt"), candidate(editor, "https://example.com/")},
       std::nullopt},
      {"no row shows it", {candidate(editor, "file:///home/u/b.txt")}, std::nullopt},
      {"surrounding spaces are not trimmed for membership",
       {candidate(" com.example.editor", "file:///home/u/a.txt")},
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchDocumentMatcher::unique(choice, c.candidates), c.index) << c.what;
  }
}

TEST(SearchDocumentCandidate, FromRow) {
  auto app = std::make_shared<searchtest::FakeApplication>(42, "com.example.editor");
  WindowItem row = searchtest::windowRow(app, "file:///home/u/a.txt");
  auto c = SearchDocumentCandidate::fromRow(row);
  EXPECT_EQ(c.bundle, "com.example.editor");
  EXPECT_EQ(c.document, DocumentUrl::parse("file:///home/u/a.txt"));
  EXPECT_TRUE(c.inspectableWindow);

  // Each variant copies the good row and breaks one condition, so a false result has a single
  // cause: no process identity, an unknown window list or no window.
  WindowItem noIdentity = row;
  noIdentity.processIdentity.reset();
  EXPECT_FALSE(SearchDocumentCandidate::fromRow(noIdentity).inspectableWindow);
  WindowItem unknownList = row;
  unknownList.enumerationUnknown = true;
  EXPECT_FALSE(SearchDocumentCandidate::fromRow(unknownList).inspectableWindow);
  WindowItem placeholder = row;
  placeholder.window.reset();
  EXPECT_FALSE(SearchDocumentCandidate::fromRow(placeholder).inspectableWindow);
  // Must come last. The copies share this application object, so ending it earlier would make the
  // variants above fail for this reason instead of their own.
  app->terminated = true;
  EXPECT_FALSE(SearchDocumentCandidate::fromRow(row).inspectableWindow);
}

}  // namespace
}  // namespace velkor
