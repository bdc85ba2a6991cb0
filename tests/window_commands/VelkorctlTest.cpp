// velkorctl's own rules: the accepted command lines, the merge of a listing's
// pages against replies that break the rules, and the printed form.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/Velkorctl.h"
#include "foundation/Uuid.h"

namespace velkor {
namespace {

namespace V = Velkorctl;

// Returns the message of the failure that `work` throws, or an empty string if it throws none, so
// a missing failure shows up as a wrong message. Other exceptions pass through. `status` is
// written only on a failure, which is why callers set it to 0 first.
std::string failureOf(const std::function<void()>& work, int* status = nullptr) {
  try {
    work();
  } catch (const V::Failure& failure) {
    if (status) *status = failure.status;
    return failure.message;
  }
  return "";
}

// The ids start again at "0" for each page, so windows of different pages share ids, and the merge
// has to keep them all.
Json windows(int count) {
  Json out = Json::array();
  for (int i = 0; i < count; ++i) out.push_back({{"id", std::to_string(i)}});
  return out;
}

// A null `next` marks the last page.
Json page(int count, Json next, Json unavailable = 0, Json truncated = false) {
  return {{"windows", windows(count)}, {"unavailable", unavailable}, {"truncated", truncated}, {"nextCursor", next}};
}

// Serves `pages` in order: the first for the list request, then one per cursor.
struct FakeApplication {
  std::vector<Json> pages;
  std::vector<Json> requests;
  Json operator()(const Json& request) {
    // Recorded before the page is looked up, so the first request finds page 0. One request too
    // many makes `at` throw std::out_of_range, which `failureOf` does not catch, so asking past
    // the last page cannot pass unnoticed.
    requests.push_back(request);
    return pages.at(requests.size() - 1);
  }
};

TEST(Velkorctl, CommandLines) {
  const std::string token = "0e3eb18f-3239-4767-8511-0cdff978c08c";
  EXPECT_EQ(V::requestFor({"list"}), (Json{{"command", "list"}}));
  // The token is typed in lower case and sent in upper case.
  EXPECT_EQ(V::requestFor({"focus", token}),
            (Json{{"command", "focus"}, {"id", "0E3EB18F-3239-4767-8511-0CDFF978C08C"}}));
  // No words, a word too many, a missing token, a command in the wrong case, and a word after the
  // token all get the general hint.
  const std::vector<std::vector<std::string>> misuse = {
      {}, {"list", "x"}, {"focus"}, {"Focus", token}, {"focus", token, "x"}};
  for (const auto& words : misuse) {
    int status = 0;
    EXPECT_EQ(failureOf([&] { V::requestFor(words); }, &status), V::usageHint) << ::testing::PrintToString(words);
    EXPECT_EQ(status, 2);
  }
  // A word given to focus that is no token is named, with where tokens come from.
  for (const std::string word : {"{" + token + "}", " " + token, std::string("0e3eb18f32394767851 10cdff978c08c")}) {
    int status = 0;
    EXPECT_EQ(failureOf(
                  [&] {
                    V::requestFor({"focus", word});
                  },
                  &status),
              "\u201c" + word + "\u201d" + V::notATokenAfter)
        << word;
    EXPECT_EQ(status, 2);
  }
}

TEST(Velkorctl, PagesAreMergedAndTheCursorDropped) {
  const std::string cursor = Uuid::random().text();
  // Both pages report 3 unavailable windows, and the merged listing says 3, not 6: the number
  // describes the whole listing and is repeated on each page. Only the windows add up, 256 + 44 =
  // 300.
  FakeApplication app{{page(256, cursor, 3, false), page(44, nullptr, 3, false)}};
  // Passed by reference so that the requests are recorded in `app` itself and can be checked
  // below.
  Json merged = V::mergeListing(std::ref(app));
  EXPECT_EQ(merged["windows"].size(), 300u);
  EXPECT_EQ(merged["unavailable"], 3);
  EXPECT_FALSE(merged.contains("nextCursor"));
  EXPECT_EQ(app.requests.at(1), (Json{{"command", "list"}, {"cursor", cursor}}));

  FakeApplication empty{{page(0, nullptr)}};
  EXPECT_EQ(V::printable(V::mergeListing(std::ref(empty))),
            "{\n  \"truncated\": false,\n  \"unavailable\": 0,\n  \"windows\": []\n}\n");
}

TEST(Velkorctl, RepliesThatBreakTheListingAreRefused) {
  const std::string a = Uuid::random().text();
  const std::string b = Uuid::random().text();
  struct Case {
    const char* name;
    std::vector<Json> pages;
    const char* message;
  };
  std::vector<Json> endless;
  // Every page offers a new cursor, so nothing but the limit on pages can end this listing.
  for (int i = 0; i < 42; ++i) endless.push_back(page(1, Uuid::random().text()));
  // A cursor that comes back unchanged would have the same page fetched for ever. A first page
  // without windows is an invalid list, but a later one is an inconsistent list. In the last case
  // 9,999 + 2 = 10,001 windows pass the limit by one.
  const std::vector<Case> cases = {
      {"no windows array", {Json{{"windows", 3}}}, V::invalidList},
      {"not objects", {Json{{"windows", Json::array({1})}}}, V::invalidList},
      {"repeated cursor", {page(1, a), page(1, a)}, V::invalidCursor},
      {"not a UUID", {page(1, "cursor")}, V::invalidCursor},
      {"cursor of another type at the end", {page(1, a), page(1, 5)}, V::invalidCursor},
      {"a 42nd page", endless, V::invalidCursor},
      {"unavailable disagrees", {page(1, a, 1), page(1, nullptr, 2)}, V::inconsistentList},
      {"truncated disagrees", {page(1, a, 0, false), page(1, nullptr, 0, true)}, V::inconsistentList},
      {"later page without windows", {page(1, a), Json{{"nextCursor", nullptr}}}, V::inconsistentList},
      {"over 10,000 windows", {page(9'999, a), page(2, b)}, V::inconsistentList},
  };
  for (const auto& c : cases) {
    FakeApplication app{c.pages};
    EXPECT_EQ(failureOf([&] { V::mergeListing(std::ref(app)); }), c.message) << c.name;
  }
  // Forty further pages are fine.
  std::vector<Json> forty;
  // With the closing page below this makes 41 pages, the first and forty further ones, which is
  // the most that is accepted.
  for (int i = 0; i < 40; ++i) forty.push_back(page(1, Uuid::random().text()));
  forty.push_back(page(1, nullptr));
  FakeApplication app{forty};
  EXPECT_EQ(V::mergeListing(std::ref(app))["windows"].size(), 41u);

  // These two bytes are not valid UTF-8 and cannot be written as JSON text; the error must arrive
  // as a `Failure` like the others.
  EXPECT_EQ(failureOf([] { V::printable(Json{{"title", std::string("\xff\xfe")}}); }), V::invalidResponse);
}

}  // namespace
}  // namespace velkor
