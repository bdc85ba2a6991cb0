/*
 * Scores each query word against a candidate's application name, title, acronym and joined text,
 * keeps the best value per word and sums them; a word that fits nowhere rejects the candidate.
 * Folder folds and splits both queries and candidates, so both sides must use the same locale.
 * Index prepares the candidates once and scores each query against them, and Cache rebuilds it
 * when the list or locale changes. Within one text the kinds of match stay in separate bands:
 * equal 1000, prefix 700 to 799, substring 500 to 599, scattered characters 100 to 297.
 */
#include "search/SearchMatcher.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <utility>

#include "foundation/Text.h"

namespace velkor::SearchMatcher {

namespace {

// Lies below every real score, the lowest being 100, so std::max can combine results without a
// special case.
constexpr int kNone = -1;

bool isAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool isTurkic(const std::string& locale) {
  if (locale.empty()) return false;
  icu::Locale parsed(locale.c_str());
  std::string_view language = parsed.getLanguage();
  return language == "tr" || language == "az";
}

// Folding with a shortcut for plain ASCII, which folds to its lower case
// everywhere except for "I" in Turkic locales.
std::string foldText(std::string_view text, const std::string& locale, bool turkic) {
  if (isAscii(text) && !(turkic && text.find('I') != std::string_view::npos)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return Text::fold(text, locale);
}

bool isWhitespace(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool isLetter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool isNumber(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  // Wider than decimal digits: a character with any Unicode numeric type counts, such as a
  // fraction sign.
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string utf8(const SearchCharacters& chars) {
  std::string out;
  for (uint32_t v : chars.values) {
    // An entry is either a code point itself or, with kMulti set, the index of a cluster of
    // several code points.
    if (v & SearchCharacters::kMulti) {
      for (char32_t c : chars.clusters[v & ~SearchCharacters::kMulti]) appendUtf8(out, c);
    } else {
      appendUtf8(out, v);
    }
  }
  return out;
}

bool hasPrefix(const SearchCharacterView& text, const SearchCharacterView& word) {
  if (text.size < word.size) return false;
  for (std::size_t i = 0; i < word.size; ++i) {
    if (!sameCharacter(text, i, word, 0 + i)) return false;
  }
  return true;
}

// Greedy first-occurrence walk; the span from the first found character to the
// last, or kNone when the word's characters are not all there in order.
int inOrderSpan(const SearchCharacterView& word, const SearchCharacterView& text, std::size_t* first) {
  // For "ac" in "xabc" the walk starts at 1 and ends after 3, a span of 3. The span isn't always
  // the shortest: "ac" in "aabc" gives 4, because the first "a" is taken.
  std::size_t j = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < word.size; ++i) {
    while (j < text.size && !sameCharacter(text, j, word, i)) ++j;
    if (j == text.size) return kNone;
    if (i == 0) start = j;
    ++j;
  }
  if (first) *first = start;
  return static_cast<int>(j - start);
}

// The caller must make sure that at + word.size stays within the text; there is no bounds check
// here.
bool occursAt(const SearchCharacterView& text, std::size_t at, const SearchCharacterView& word) {
  for (std::size_t i = 0; i < word.size; ++i) {
    if (!sameCharacter(text, at + i, word, i)) return false;
  }
  return true;
}

// For the word "ab", the text "ab" gives 1000, "abc" 800 - 3 = 797, "xab" 600 - 1 = 599 and "axb",
// with a span of 3, 300 - 3 = 297. The caps on length, offset and span keep one kind of match from
// sinking into the band below.
int matchView(const SearchCharacterView& word, const SearchCharacterView& text) {
  const std::size_t n = text.size;
  const std::size_t m = word.size;
  if (hasPrefix(text, word)) {
    if (n == m) return 1000;
    return 800 - static_cast<int>(std::min<std::size_t>(n, 100));
  }
  std::size_t start = 0;
  int span = inOrderSpan(word, text, &start);
  if (span == kNone) return kNone;
  // Every occurrence begins at an occurrence of the first character, and the
  // walk began at the first one, so a contiguous walk is the first occurrence.
  if (static_cast<std::size_t>(span) == m) return 600 - static_cast<int>(std::min<std::size_t>(start, 100));
  // The greedy walk can miss a later contiguous occurrence: for "ab" in "aab" it spans 3 from
  // offset 0, and this loop finds the word at 1, for 599.
  for (std::size_t at = start + 1; at + m <= n; ++at) {
    if (occursAt(text, at, word)) return 600 - static_cast<int>(std::min<std::size_t>(at, 100));
  }
  return 300 - std::min(span, 200);
}

SearchCharacterView fieldView(const Prepared& p, int i) {
  if (!p.combinedJoinsFields) return p.fieldCharacters[i].view();
  const SearchCharacters& c = p.combinedCharacters;
  if (i == 0) return c.view(0, p.appLength);
  // Skips the joining space: "mail inbox" has 10 characters and an appLength of 4, so the title
  // starts at 5 and has 10 - 4 - 1 = 5.
  return c.view(p.appLength + 1, c.size() - p.appLength - 1);
}

int scoreWord(const SearchCharacterView& word, const Prepared& p) {
  const SearchCharacterView combined = p.combinedCharacters.view();
  // Whatever matches anywhere also matches in order in the combined text.
  if (p.combinedJoinsFields && inOrderSpan(word, combined, nullptr) == kNone) return kNone;

  int best = std::max(matchView(word, fieldView(p, 0)), matchView(word, fieldView(p, 1)));

  const SearchCharacterView acronym = p.acronymCharacters.view();
  // No acronym value can beat 740 − its length.
  if (word.size > 1 && best < 740 - static_cast<int>(std::min<std::size_t>(acronym.size, 100))) {
    if (hasPrefix(acronym, word)) {
      best = std::max(best, 740 - static_cast<int>(std::min<std::size_t>(acronym.size, 100)));
    } else if (inOrderSpan(word, acronym, nullptr) != kNone) {
      best = std::max(best, 650);
    }
  }

  // Lets a word reach across application and title. "lin" is in neither "mail" nor "inbox", but in
  // "mail inbox" it spans 4 for 296, capped to 275. A best of 275 or more couldn't gain from this,
  // so the search is skipped.
  if (best < 275) {
    int s = matchView(word, combined);
    if (s != kNone) best = std::max(best, std::min(s, 275));
  }
  return best;
}

struct Folder {
  std::string locale;
  bool turkic;
  SearchSegmenter segmenter;

  // turkic is computed from the member, not from the moved parameter, so locale must stay declared
  // before it.
  explicit Folder(std::string loc) : locale(std::move(loc)), turkic(isTurkic(locale)) {}

  std::vector<SearchCharacters> words(std::string_view query) {
    // Folding comes before splitting because it can change the characters, and lengths and offsets
    // count folded ones.
    SearchCharacters all = segmenter.split(foldText(query, locale, turkic));
    std::vector<SearchCharacters> out;
    SearchCharacters current;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (isWhitespace(all.firstCodePoint(i))) {
        if (!current.empty()) out.push_back(std::move(current));
        // A moved-from object has no promised content, so it is reset before the next word.
        current = {};
      } else {
        current.append(all, i);
      }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
  }

  Prepared prepare(const Candidate& candidate) {
    Prepared p;
    p.fields[0] = foldText(candidate.app, locale, turkic);
    p.fields[1] = foldText(candidate.title, locale, turkic);
    p.combined = p.fields[0] + " " + p.fields[1];
    std::array<SearchCharacters, 2> chars{segmenter.split(p.fields[0]), segmenter.split(p.fields[1])};

    // The word start is set again per field, so the title's first letter opens a new run even
    // without a separator. "Foo-Bar" with the title "2go x" gives "fb2x".
    for (const SearchCharacters& field : chars) {
      bool atWordStart = true;
      for (std::size_t i = 0; i < field.size(); ++i) {
        char32_t c = field.firstCodePoint(i);
        if (isLetter(c) || isNumber(c)) {
          if (atWordStart) p.acronymCharacters.append(field, i);
          atWordStart = false;
        } else {
          atWordStart = true;
        }
      }
    }
    p.acronym = utf8(p.acronymCharacters);

    if (isAscii(p.combined)) {
      // Plain ASCII forms no cluster across the joint (CR LF aside, and the
      // joint is a space).
      p.combinedCharacters = chars[0];
      p.combinedCharacters.values.push_back(' ');
      for (std::size_t i = 0; i < chars[1].size(); ++i) p.combinedCharacters.append(chars[1], i);
      p.combinedJoinsFields = true;
    } else {
      // Outside ASCII the joint can merge: a title that begins with a combining mark attaches it
      // to the space. The joined text is therefore split afresh and compared with the separate
      // fields, first by count and then character by character.
      p.combinedCharacters = segmenter.split(p.combined);
      const SearchCharacters& c = p.combinedCharacters;
      bool joins = c.size() == chars[0].size() + 1 + chars[1].size();
      for (std::size_t i = 0; joins && i < chars[0].size(); ++i) {
        joins = sameCharacter(c.view(), i, chars[0].view(), i);
      }
      // This index is in range only because the count comparison above already held; otherwise
      // joins is false and the access is skipped.
      joins = joins && c.values[chars[0].size()] == ' ';
      for (std::size_t i = 0; joins && i < chars[1].size(); ++i) {
        joins = sameCharacter(c.view(), chars[0].size() + 1 + i, chars[1].view(), i);
      }
      p.combinedJoinsFields = joins;
    }
    // Must be read before the fields are moved away below.
    p.appLength = chars[0].size();
    if (!p.combinedJoinsFields) {
      p.fieldCharacters = std::move(chars);
    }
    return p;
  }
};

}  // namespace

Index::Index(const std::vector<Candidate>& candidates, std::string loc) : locale(std::move(loc)) {
  Folder folder(locale);
  fields.reserve(candidates.size());
  for (const Candidate& candidate : candidates) fields.push_back(folder.prepare(candidate));
}

std::vector<std::size_t> Index::rankedIndices(std::string_view query) const {
  // Uses the index's own locale, so the query is folded just as the candidates were.
  Folder folder(locale);
  std::vector<SearchCharacters> queryWords = folder.words(query);
  std::vector<std::size_t> result;
  if (queryWords.empty()) {
    result.resize(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) result[i] = i;
    return result;
  }
  std::vector<SearchCharacterView> views;
  for (const SearchCharacters& w : queryWords) views.push_back(w.view());

  std::vector<std::pair<int, std::size_t>> scored;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    int total = 0;
    bool rejected = false;
    for (const SearchCharacterView& w : views) {
      int s = scoreWord(w, fields[i]);
      if (s == kNone) {
        rejected = true;
        break;
      }
      total += s;
    }
    if (!rejected) scored.emplace_back(total, i);
  }
  // The stable sort leaves candidates with equal totals in their given order.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  result.reserve(scored.size());
  for (const auto& [total, i] : scored) result.push_back(i);
  return result;
}

std::vector<std::size_t> Cache::rankedIndices(std::string_view query, const std::vector<Candidate>& given,
                                              const std::string& givenLocale) {
  // The whole list is compared, so a changed title is enough to rebuild. Testing index as well
  // covers a build that threw: the optional is then empty, though list and locale already match.
  bool reuse = candidates && *candidates == given && locale && *locale == givenLocale && index;
  if (!reuse) {
    candidates = given;
    locale = givenLocale;
    index.emplace(given, givenLocale);
  }
  return index->rankedIndices(query);
}

std::vector<std::string> words(std::string_view query, const std::string& locale) {
  Folder folder(locale);
  std::vector<std::string> out;
  for (const SearchCharacters& w : folder.words(query)) out.push_back(utf8(w));
  return out;
}

// Neither argument is folded here, so case matters. An empty word counts as a prefix: 1000 in an
// empty text, 797 in "abc".
std::optional<int> match(std::string_view word, std::string_view text) {
  SearchSegmenter segmenter;
  SearchCharacters w = segmenter.split(word);
  SearchCharacters t = segmenter.split(text);
  int s = matchView(w.view(), t.view());
  if (s == kNone) return std::nullopt;
  return s;
}

// The words must be folded in the locale of the prepared candidate. Totals grow with the number of
// words, so they compare only between candidates of the same query.
std::optional<int> score(const std::vector<std::string>& words, const Prepared& prepared) {
  SearchSegmenter segmenter;
  int total = 0;
  for (const std::string& word : words) {
    SearchCharacters w = segmenter.split(word);
    int s = scoreWord(w.view(), prepared);
    if (s == kNone) return std::nullopt;
    total += s;
  }
  return total;
}

// Sets up a new Folder per call, whereas Index shares one across its list.
Prepared prepare(const Candidate& candidate, const std::string& locale) {
  Folder folder(locale);
  return folder.prepare(candidate);
}

}  // namespace velkor::SearchMatcher
