#pragma once
// Unicode text operations over ICU. Every string is UTF-8; invalid sequences read
// as U+FFFD wherever text is interpreted.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

class CollatorCache;

namespace Text {

// Case and diacritic folding for matching: NFC, full case folding (so "ß" gives
// "ss" and "ﬁ" gives "fi"), NFD, removal of nonspacing marks that are diacritics,
// NFC again. Turkish and Azerbaijani locales fold "I" to "ı" and "İ" to "i";
// elsewhere both give "i". Width, punctuation, spacing and compatibility forms
// other than what case folding itself maps are left alone.
std::string fold(std::string_view text, std::string_view locale = {});

std::string toNfc(std::string_view text);
// Full Unicode lowercase, the same under every locale ("ÄÖ" gives "äö", "İ"
// gives "i̇"): for identifiers that compare without case, such as bundle
// identifiers, where ASCII alone would leave "Ä" apart from "ä".
std::string lowercase(std::string_view text);
// A-Z to a-z only: for identifiers and protocol names, never for user text.
// Unlike std::tolower, the same under every locale.
std::string asciiLowercase(std::string_view text);
// a-z to A-Z only: key names and letters as labels show them.
std::string asciiUppercase(std::string_view text);
std::string toNfd(std::string_view text);

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);
// The first `count` grapheme clusters; the whole text if it has fewer.
std::string graphemePrefix(std::string_view text, std::size_t count);
std::vector<std::string> graphemes(std::string_view text);

// True when both texts have the same NFD form ("é" and "e\u0301").
bool canonicallyEqual(std::string_view a, std::string_view b);

struct TextRange {
  std::size_t offset = 0;  // bytes into the searched text
  std::size_t length = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// First place where `text` holds something canonically equivalent to `needle`.
// A match never cuts into a combining sequence: "e" is not found in "é", in
// either normalisation form. An empty needle is found at offset 0.
std::optional<TextRange> findCanonical(std::string_view text, std::string_view needle);
bool containsCanonical(std::string_view text, std::string_view needle);

// Finder-style ordering (see CollatorCache::compare): -1, 0 or 1.
int localizedStandardCompare(std::string_view a, std::string_view b, std::string_view locale = {});
// Same, with collators held by the caller.
int localizedStandardCompare(CollatorCache& cache, std::string_view a, std::string_view b,
                             std::string_view locale = {});

// Code point properties.
bool isLetter(char32_t c);        // general category L*
bool isDigit(char32_t c);         // decimal digit (Nd), any script
bool isWhitespace(char32_t c);    // White_Space property (includes no-break space)
bool isPunctuation(char32_t c);   // general category P*
bool isAlphanumeric(char32_t c);  // letter or decimal digit
bool isUppercase(char32_t c);     // Uppercase property (also "Ⓐ", not only Lu)
// 0–15 for an ASCII hexadecimal digit of either case; -1 for anything else.
int hexDigitValue(char c);

// Cuts white space and line breaks from both ends: space separators (Zs), line
// and paragraph separators, U+0009 to U+000D and U+0085. Invalid UTF-8 is never
// white space, so it stays; zero-width characters stay too.
std::string trimmedWhitespaceAndNewlines(std::string_view text);

// The text without its one closing full stop ("stopped." gives "stopped"); a
// run of dots (an ellipsis typed as dots) stays as it is.
std::string_view withoutClosingFullStop(std::string_view text);
// Messages on one line, joined with "; ": each leaves its closing full stop
// out before the join, so a reader sees one mark between two ("…stopped;
// b.js: …", never "…stopped.; b.js: …"). The last keeps its own; empty
// messages are left out.
std::string joinedMessages(const std::vector<std::string>& messages);

// Encoding conversions. Invalid input (bad UTF-8, lone surrogates, values past
// U+10FFFF) becomes U+FFFD, one per maximal ill-formed subsequence.
std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);
std::u32string toUtf32(std::string_view text);
std::string fromUtf32(std::u32string_view text);
bool isValidUtf8(std::string_view text);
std::string repairUtf8(std::string_view text);

}  // namespace Text
}  // namespace velkor
