/*
 * Decodes UTF-8 into ICU strings or single code points, does the work there and encodes the result
 * as UTF-8 again. Folding, normalising and canonical comparison pass through the same normalizer
 * helpers, and an ICU error reported to check() leaves as std::runtime_error. The grapheme
 * functions cut the original bytes at offsets from one shared boundary list. Canonical search,
 * UTF-32 conversion and repair share one decoding loop, which also tells where each code point
 * began, so search results can be given as byte ranges of the caller's text.
 */
#include "foundation/Text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "foundation/CollatorCache.h"

namespace velkor::Text {

namespace {

constexpr UChar32 replacementCharacter = 0xFFFD;

// ICU warnings pass as success, since U_FAILURE is true for error codes only.
void check(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

const icu::Normalizer2& nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);  // owned by ICU
  check(status, "ICU NFC data");
  return *n;
}

const icu::Normalizer2& nfd() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
  check(status, "ICU NFD data");
  return *n;
}

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string result;
  text.toUTF8String(result);
  return result;
}

icu::UnicodeString normalize(const icu::Normalizer2& normalizer, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString result = normalizer.normalize(text, status);
  check(status, "ICU normalize");
  return result;
}

// Looks at the language part alone, so "tr" and "tr_TR" give the same answer.
bool isTurkic(std::string_view locale) {
  if (locale.empty()) return false;
  icu::Locale icuLocale(std::string(locale).c_str());
  std::string_view language = icuLocale.getLanguage();
  return language == "tr" || language == "az";
}

bool isDiacriticMark(UChar32 c) {
  // Nonspacing marks that are diacritics: accents, dakuten and the like, but not
  // the vowel signs of Indic scripts.
  return u_charType(c) == U_NON_SPACING_MARK && u_hasBinaryProperty(c, UCHAR_DIACRITIC);
}

// Byte offsets of grapheme cluster boundaries, first 0 and last text.size().
std::vector<std::size_t> graphemeBoundaries(std::string_view text, std::size_t limit) {
  // The leading 0 is there even for empty text, so the number of clusters is the list's size minus
  // one: 1 - 1 = 0 for "".
  std::vector<std::size_t> bounds{0};
  if (text.empty()) return bounds;
  UErrorCode status = U_ZERO_ERROR;
  UText* raw = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  // Declared before the break iterator and so destroyed after it: the iterator reads through this
  // UText.
  std::unique_ptr<UText, decltype(&utext_close)> utext(raw, &utext_close);
  check(status, "ICU UText");
  std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  check(status, "ICU grapheme breaks");
  // Over a UText the iterator reports native indexes, which for UTF-8 are byte offsets, so nothing
  // has to be mapped back from UTF-16.
  breaks->setText(utext.get(), status);
  check(status, "ICU grapheme breaks");
  // Stops once limit + 1 offsets are held: "abcd" with limit 2 gives 0, 1, 2. A limit of
  // text.size() cuts nothing off, as a cluster takes at least one byte.
  for (int32_t next = breaks->next(); next != icu::BreakIterator::DONE && bounds.size() <= limit;
       next = breaks->next()) {
    bounds.push_back(static_cast<std::size_t>(next));
  }
  return bounds;
}

// Calls visit with each code point and the offset of its first byte. U8_NEXT moves i past an
// ill-formed sequence and sets c negative, which the visitor sees as U+FFFD: "a", a stray 0xFF and
// "b" arrive with offsets 0, 1 and 2.
template <typename F>
void forEachCodePoint(std::string_view text, F visit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    visit(c < 0 ? replacementCharacter : c, static_cast<std::size_t>(start));
  }
}

void appendUtf8(std::string& out, UChar32 c) {
  // Has to come before the encoding, because U8_APPEND_UNSAFE does not check its code point.
  if (c < 0 || c > 0x10FFFF || U_IS_SURROGATE(c)) c = replacementCharacter;
  uint8_t buffer[U8_MAX_LENGTH];
  int32_t n = 0;
  U8_APPEND_UNSAFE(buffer, n, c);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

}  // namespace

// For example "É" folds to "é", decomposes to "e" plus U+0301, loses the mark and ends as "e". The
// last NFC pass rejoins the marks that were kept, so "=" plus U+0338 becomes "≠" again.
std::string fold(std::string_view text, std::string_view locale) {
  icu::UnicodeString composed = normalize(nfc(), unicode(text));
  // Fold on the composed form: in Turkish "İ" must reach the folder whole, not as
  // "I" plus a combining dot.
  composed.foldCase(isTurkic(locale) ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
  icu::UnicodeString decomposed = normalize(nfd(), composed);
  icu::UnicodeString kept;
  // Accents come off letters only: the stroke that makes "≠" from "=" is a
  // diacritic too, and taking it off would turn a symbol into another one.
  bool onLetter = false;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    // Wider than isDiacriticMark: a mark of either kind leaves onLetter as it was, so in "e" with
    // two accents the second still counts as standing on the letter. A mark at the very start of
    // the text is kept, as no letter precedes it.
    bool mark = u_getCombiningClass(c) != 0 || u_charType(c) == U_NON_SPACING_MARK;
    if (!mark) onLetter = u_isalpha(c);
    if (mark && onLetter && isDiacriticMark(c)) continue;
    kept.append(c);
  }
  return utf8(normalize(nfc(), kept));
}

std::string lowercase(std::string_view text) {
  icu::UnicodeString lower = unicode(text);
  // The root locale is named because toLower() without an argument follows the process's default
  // locale.
  lower.toLower(icu::Locale::getRoot());
  return utf8(lower);
}

std::string asciiLowercase(std::string_view text) {
  std::string out(text);
  // Working on bytes is enough: in UTF-8 the bytes of a multi-byte character are all 0x80 or above
  // and never match A to Z.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string asciiUppercase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string toNfc(std::string_view text) { return utf8(normalize(nfc(), unicode(text))); }
std::string toNfd(std::string_view text) { return utf8(normalize(nfd(), unicode(text))); }

std::size_t graphemeCount(std::string_view text) { return graphemeBoundaries(text, text.size()).size() - 1; }

std::string graphemePrefix(std::string_view text, std::size_t count) {
  auto bounds = graphemeBoundaries(text, count);
  // The index is clamped to the last boundary: "abc" with count 5 has boundaries 0 to 3, so min(5,
  // 3) picks 3 and the whole text returns. A count of 0 picks offset 0, an empty prefix.
  return std::string(text.substr(0, bounds[std::min(count, bounds.size() - 1)]));
}

std::vector<std::string> graphemes(std::string_view text) {
  auto bounds = graphemeBoundaries(text, text.size());
  std::vector<std::string> result;
  result.reserve(bounds.size() - 1);
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    result.emplace_back(text.substr(bounds[i], bounds[i + 1] - bounds[i]));
  }
  return result;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  // Ill-formed bytes decode to U+FFFD before the comparison, so two texts that differ only in
  // which stray byte they hold compare equal.
  return normalize(nfd(), unicode(a)) == normalize(nfd(), unicode(b));
}

// Example: the text "xé" with a precomposed "é" has cuts at bytes 0, 1, 3 and at the same
// positions in decomposed UTF-16 units. The needle "e" plus U+0301 is 2 units long, matches from 1
// to 3, and the result is offset 1, length 2. The needle "e" would end at 2, which is no cut, so
// it is not found.
std::optional<TextRange> findCanonical(std::string_view text, std::string_view needle) {
  icu::UnicodeString target = normalize(nfd(), unicode(needle));
  if (target.isEmpty()) return TextRange{0, 0};

  // Cut the text where nothing on one side can combine or reorder with the other
  // (NFC boundaries, which also keep Hangul syllables whole), and decompose each
  // piece. A match must start and end on such a cut; the cuts map back to bytes.
  const icu::Normalizer2& composer = nfc();
  const icu::Normalizer2& decomposer = nfd();
  icu::UnicodeString decomposed;
  std::vector<int32_t> cutInDecomposed;
  std::vector<std::size_t> cutInBytes;
  icu::UnicodeString piece;
  // Must run before a cut is recorded, so that decomposed.length() is the position where the next
  // piece begins.
  auto flush = [&] {
    if (piece.isEmpty()) return;
    decomposed.append(normalize(decomposer, piece));
    piece.remove();
  };
  forEachCodePoint(text, [&](UChar32 c, std::size_t byteOffset) {
    // The first code point opens a cut even if it is a combining mark, so the cuts begin at byte
    // 0.
    if (cutInBytes.empty() || composer.hasBoundaryBefore(c)) {
      flush();
      cutInDecomposed.push_back(decomposed.length());
      cutInBytes.push_back(byteOffset);
    }
    piece.append(c);
  });
  flush();
  // The closing cut lets a match end at the end of the text. For an empty text it is the only cut,
  // so the search loop does not run.
  cutInDecomposed.push_back(decomposed.length());
  cutInBytes.push_back(text.size());

  for (std::size_t first = 0; first + 1 < cutInDecomposed.size(); ++first) {
    int32_t start = cutInDecomposed[first];
    int32_t end = start + target.length();
    // Starts only grow, so once the needle overruns the text here, it does at every later cut too.
    if (end > decomposed.length()) break;
    if (decomposed.compare(start, target.length(), target) != 0) continue;
    auto last =
        std::lower_bound(cutInDecomposed.begin() + static_cast<std::ptrdiff_t>(first), cutInDecomposed.end(), end);
    // The units match, but the end falls inside a piece; a later start may still fit.
    if (last == cutInDecomposed.end() || *last != end) continue;
    std::size_t endByte = cutInBytes[static_cast<std::size_t>(last - cutInDecomposed.begin())];
    return TextRange{cutInBytes[first], endByte - cutInBytes[first]};
  }
  return std::nullopt;
}

bool containsCanonical(std::string_view text, std::string_view needle) {
  return findCanonical(text, needle).has_value();
}

int localizedStandardCompare(std::string_view a, std::string_view b, std::string_view locale) {
  // Collators are costly to open and safe to share, so one cache serves the process.
  static CollatorCache shared;
  return shared.compare(a, b, locale);
}

int localizedStandardCompare(CollatorCache& cache, std::string_view a, std::string_view b, std::string_view locale) {
  return cache.compare(a, b, locale);
}

bool isLetter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }
bool isDigit(char32_t c) { return u_isdigit(static_cast<UChar32>(c)); }
bool isWhitespace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool isPunctuation(char32_t c) { return u_ispunct(static_cast<UChar32>(c)); }
bool isAlphanumeric(char32_t c) { return u_isalnum(static_cast<UChar32>(c)); }
bool isUppercase(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

namespace {

bool isWhitespaceOrNewline(UChar32 c) {
  // These control characters are listed by hand because their general category is control, not one
  // of the separators tested below.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  auto type = u_charType(c);
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

std::string_view withoutClosingFullStop(std::string_view text) {
  // Tested first, or "..." would lose one of its dots. A lone "." does become empty.
  if (text.size() >= 2 && text.ends_with("..")) return text;
  if (text.ends_with('.')) text.remove_suffix(1);
  return text;
}

// Each message is held back in last until another non-empty one follows, and only then loses its
// full stop: "a.", "" and "b." give "a; b.". An empty last means nothing has been held yet, which
// works because empty messages are skipped.
std::string joinedMessages(const std::vector<std::string>& messages) {
  std::string out;
  std::string_view last;
  for (const auto& message : messages) {
    if (message.empty()) continue;
    if (!last.empty()) {
      out += withoutClosingFullStop(last);
      out += "; ";
    }
    last = message;
  }
  out += last;
  return out;
}

std::string trimmedWhitespaceAndNewlines(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !isWhitespaceOrNewline(c)) break;
    begin = next;
  }
  int32_t end = length;
  // The backward scan stops at begin, so it never decodes into what the forward scan removed; for
  // a text of white space only, begin has already reached the end and the result is empty.
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !isWhitespaceOrNewline(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::u16string toUtf16(std::string_view text) {
  icu::UnicodeString u = unicode(text);
  // The length is passed along because getBuffer() does not promise a terminating NUL.
  return std::u16string(u.getBuffer(), static_cast<std::size_t>(u.length()));
}

std::string fromUtf16(std::u16string_view text) {
  std::string result;
  std::size_t i = 0;
  while (i < text.size()) {
    UChar32 c = text[i++];
    // The bounds test precedes the read of text[i], so a lead surrogate at the very end is passed
    // on alone. A full pair such as D83D DE00 becomes U+1F600, and i skips both units.
    if (U16_IS_LEAD(c) && i < text.size() && U16_IS_TRAIL(text[i])) {
      c = U16_GET_SUPPLEMENTARY(c, text[i]);
      ++i;
    }
    appendUtf8(result, c);  // a lone surrogate becomes U+FFFD here
  }
  return result;
}

std::u32string toUtf32(std::string_view text) {
  std::u32string result;
  forEachCodePoint(text, [&](UChar32 c, std::size_t) { result.push_back(static_cast<char32_t>(c)); });
  return result;
}

std::string fromUtf32(std::u32string_view text) {
  std::string result;
  // The range is tested while the value is still unsigned; surrogates are left to appendUtf8.
  for (char32_t c : text) appendUtf8(result, c > 0x10FFFF ? replacementCharacter : static_cast<UChar32>(c));
  return result;
}

bool isValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // Only the decoder's negative result counts as invalid, so a U+FFFD properly encoded in the
    // text passes.
    if (c < 0) return false;
  }
  return true;
}

std::string repairUtf8(std::string_view text) {
  std::string result;
  // Just a starting size: one stray byte turns into the three bytes of U+FFFD, so the result can
  // outgrow the input.
  result.reserve(text.size());
  forEachCodePoint(text, [&](UChar32 c, std::size_t) { appendUtf8(result, c); });
  return result;
}

}  // namespace velkor::Text
