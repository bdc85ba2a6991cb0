#pragma once
// The fuzzy ranker behind every type-to-search list: candidates (application
// name and title) and a typed query in, the indices of the candidates that
// match every query word out, best first.
//
// Texts are folded (case and diacritics) in one locale; a "character" is a
// user-perceived character and compares under canonical equivalence, and every
// length, offset and span counts characters.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/SearchCharacters.h"

namespace velkor::SearchMatcher {

struct Candidate {
  std::string app;
  std::string title;  // empty when the row has none
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// One candidate, folded and ready for scoring.
struct Prepared {
  std::array<std::string, 2> fields;  // folded app, folded title
  std::string acronym;                // first character of every run of letters and digits
  std::string combined;               // folded app, " ", folded title

  // The same texts as characters. While combinedJoinsFields holds, the fields
  // are read out of the combined characters (the app's are the first
  // appLength) and fieldCharacters stays empty.
  std::array<SearchCharacters, 2> fieldCharacters;
  std::size_t appLength = 0;
  SearchCharacters acronymCharacters;
  SearchCharacters combinedCharacters;
  // The combined characters are exactly the app's, a space, the title's (no
  // cluster formed across the joint), so a word absent in order from the
  // combined text is absent everywhere.
  bool combinedJoinsFields = false;
};

// Locales are ICU locale identifiers ("en_US", "tr_TR"); "" is the root locale.
struct Index {
  std::vector<Prepared> fields;  // position i belongs to candidate i
  std::string locale;

  Index() = default;
  Index(const std::vector<Candidate>& candidates, std::string locale);

  // Best first; every index in order for a query without words.
  std::vector<std::size_t> rankedIndices(std::string_view query) const;
};

// Keeps the index of the last candidate list, so that typing only folds the query.
// Owned by one user on one thread.
struct Cache {
  std::optional<std::vector<Candidate>> candidates;
  std::optional<std::string> locale;
  std::optional<Index> index;

  std::vector<std::size_t> rankedIndices(std::string_view query, const std::vector<Candidate>& candidates,
                                         const std::string& locale);
};

// The query folded in the locale and split at whitespace, empty pieces dropped.
std::vector<std::string> words(std::string_view query, const std::string& locale);

// Score of one (folded) word in one (folded) text, or none.
std::optional<int> match(std::string_view word, std::string_view text);

// Total of one candidate, or none when a word matches nowhere. 0 for no words.
std::optional<int> score(const std::vector<std::string>& words, const Prepared& prepared);

// Preparation of one candidate in a locale (what Index does for each).
Prepared prepare(const Candidate& candidate, const std::string& locale);

}  // namespace velkor::SearchMatcher
