#include "foundation/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "foundation/CollatorCache.h"

namespace velkor {
namespace {

TEST(TextTest, FoldRemovesCaseAndDiacritics) {
  struct Case {
    const char* input;
    const char* folded;
  } cases[] = {
      {"Café", "cafe"},
      {"CAFE\xCC\x81", "cafe"},            // decomposed accent
      {"Straße", "strasse"},               // full case folding: ß -> ss
      {"ẞ", "ss"},                         // capital sharp s
      {"\xEF\xAC\x81le", "file"},          // ﬁ ligature
      {"Ångström Ø", "angstrom ø"},        // ring goes; Ø has no decomposition, stays
      {"Crème Brûlée!", "creme brulee!"},  // punctuation stays
      {"  Two  Spaces\t", "  two  spaces\t"},
      {"ＡＢＣ１", "ａｂｃ１"},  // width stays
      {"が", "か"},              // dakuten is a diacritic
      {"ΣΊΣΥΦΟΣ", "σισυφοσ"},    // final sigma folds to plain sigma; tonos goes
      {"a≠b", "a≠b"},            // the stroke in "≠" sits on a symbol, not a letter
      {"=\xCC\xB8", "≠"},
      {"हिंदी", "हिंदी"},  // Indic vowel signs and anusvara are not diacritics
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Text::fold(c.input), c.folded) << c.input;
}

TEST(TextTest, FoldFollowsTurkishDottedAndDotlessI) {
  struct Case {
    const char* input;
    const char* root;
    const char* turkish;
  } cases[] = {
      {"I", "i", "ı"},       {"İ", "i", "i"}, {"I\xCC\x87", "i", "i"},  // I + combining dot above, same as İ
      {"ı", "ı", "ı"},       {"i", "i", "i"}, {"İSTANBUL", "istanbul", "istanbul"},
      {"DIŞ", "dis", "dıs"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text::fold(c.input), c.root) << c.input;
    EXPECT_EQ(Text::fold(c.input, "en_US"), c.root) << c.input;
    EXPECT_EQ(Text::fold(c.input, "tr"), c.turkish) << c.input;
    EXPECT_EQ(Text::fold(c.input, "tr_TR"), c.turkish) << c.input;
    EXPECT_EQ(Text::fold(c.input, "az-Latn-AZ"), c.turkish) << c.input;
  }
}

// Lowercase keeps what folding takes away (accents, "ß", widths) and ignores
// the locale, so a Turkish user's "I" still meets "i".
TEST(TextTest, LowercaseIsFullUnicodeAndLocaleFree) {
  struct Case {
    const char* input;
    const char* lower;
  } cases[] = {
      {"Com.Example.App", "com.example.app"},
      {"CAFÉ", "café"},
      {"ÄÖÜ", "äöü"},
      {"Straße", "straße"},
      {"ẞ", "ß"},
      {"I", "i"},
      {"İ", "i\xCC\x87"},  // root rules keep the dot as a combining mark
      {"ΣΑΣ", "σας"},      // final sigma at the end of a word
      {"ＡＢＣ", "ａｂｃ"},
      {"a\xFF", "a\xEF\xBF\xBD"},  // invalid UTF-8 reads as U+FFFD
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Text::lowercase(c.input), c.lower) << c.input;
}

TEST(TextTest, GraphemesAreUserPerceivedCharacters) {
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // ZWJ sequence
  const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";                     // regional pair
  const std::string accented = "e\xCC\x81";
  const std::string hangul = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";  // conjoining jamo
  const std::string text = "a" + accented + family + flag + "\r\n" + hangul + "z";

  EXPECT_EQ(Text::graphemeCount(""), 0u);
  EXPECT_EQ(Text::graphemeCount(text), 7u);
  EXPECT_EQ(Text::graphemes(text), (std::vector<std::string>{"a", accented, family, flag, "\r\n", hangul, "z"}));
  EXPECT_EQ(Text::graphemePrefix(text, 0), "");
  EXPECT_EQ(Text::graphemePrefix(text, 2), "a" + accented);
  EXPECT_EQ(Text::graphemePrefix(text, 3), "a" + accented + family);
  EXPECT_EQ(Text::graphemePrefix(text, 7), text);
  EXPECT_EQ(Text::graphemePrefix(text, 100), text);
  EXPECT_EQ(Text::graphemePrefix("", 3), "");
}

TEST(TextTest, CanonicalEquivalence) {
  EXPECT_TRUE(Text::canonicallyEqual("\xC3\xA9", "e\xCC\x81"));                                 // é
  EXPECT_TRUE(Text::canonicallyEqual("\xE1\xBB\x87", "e\xCC\xA3\xCC\x82"));                     // ệ
  EXPECT_TRUE(Text::canonicallyEqual("e\xCC\x82\xCC\xA3", "e\xCC\xA3\xCC\x82"));                // mark order
  EXPECT_TRUE(Text::canonicallyEqual("\xE2\x84\xAB", "\xC3\x85"));                              // Angstrom sign = Å
  EXPECT_TRUE(Text::canonicallyEqual("\xEA\xB0\x81", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"));  // 각
  EXPECT_FALSE(Text::canonicallyEqual("\xEF\xAC\x81", "fi")) << "compatibility, not canonical";
  EXPECT_FALSE(Text::canonicallyEqual("e", "\xC3\xA9"));
  EXPECT_FALSE(Text::canonicallyEqual("A", "a"));
  EXPECT_EQ(Text::toNfc("e\xCC\x81"), "\xC3\xA9");
  EXPECT_EQ(Text::toNfd("\xC3\xA9"), "e\xCC\x81");
}

TEST(TextTest, CanonicalSearchMatchesWholeCombiningSequences) {
  const std::string composed = "Caf\xC3\xA9 Noir";     // é as one code point
  const std::string decomposed = "Cafe\xCC\x81 Noir";  // e + U+0301
  struct Case {
    std::string text;
    std::string needle;
    std::optional<Text::TextRange> expected;
  } cases[] = {
      {composed, "e\xCC\x81", Text::TextRange{3, 2}},
      {decomposed, "\xC3\xA9", Text::TextRange{3, 3}},
      {composed, "Caf\xC3\xA9", Text::TextRange{0, 5}},
      {decomposed, "Caf\xC3\xA9 N", Text::TextRange{0, 8}},
      {composed, "Noir", Text::TextRange{6, 4}},
      {composed, "e", std::nullopt},       // would cut é
      {decomposed, "Cafe", std::nullopt},  // would cut e + accent
      {decomposed, "\xCC\x81", std::nullopt},
      {composed, "noir", std::nullopt},  // case still counts
      {composed, "", Text::TextRange{0, 0}},
      {"", "a", std::nullopt},
      // Marks in either order are the same sequence.
      {"xe\xCC\x82\xCC\xA3y", "\xE1\xBB\x87", Text::TextRange{1, 5}},
      // A Hangul syllable is not found inside a longer one, in either form.
      {"\xEA\xB0\x81", "\xEA\xB0\x80", std::nullopt},
      {"\xEA\xB0\x80\xE1\x86\xA8", "\xEA\xB0\x80", std::nullopt},
      {"\xEA\xB0\x80\xEA\xB0\x81", "\xEA\xB0\x80", Text::TextRange{0, 3}},
      {"aaab", "aab", Text::TextRange{1, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text::findCanonical(c.text, c.needle), c.expected) << c.text << " / " << c.needle;
    EXPECT_EQ(Text::containsCanonical(c.text, c.needle), c.expected.has_value());
  }
}

TEST(TextTest, LocalizedStandardCompareOrdersLikeAFileBrowser) {
  std::vector<std::string> names = {"App 10", "app 3", "App 2",  "Zebra", "apple",
                                    "Äpfel",  "App 1", "Banana", "10",    "9"};
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return Text::localizedStandardCompare(a, b) < 0; });
  EXPECT_EQ(names, (std::vector<std::string>{"9", "10", "Äpfel", "App 1", "App 2", "app 3", "App 10", "apple", "Banana",
                                             "Zebra"}));

  EXPECT_EQ(Text::localizedStandardCompare("App 2", "App 10"), -1);
  EXPECT_EQ(Text::localizedStandardCompare("App 10", "App 2"), 1);
  EXPECT_EQ(Text::localizedStandardCompare("same", "same"), 0);
  EXPECT_EQ(Text::localizedStandardCompare("\xC3\xA9", "e\xCC\x81"), 0) << "canonically equal";
  // Case only breaks ties, so the order stays total.
  EXPECT_NE(Text::localizedStandardCompare("a", "A"), 0);
  EXPECT_EQ(Text::localizedStandardCompare("a", "B"), -1);
  EXPECT_EQ(Text::localizedStandardCompare("A", "b"), -1);
  // Swedish puts Ä after Z; the root order does not.
  EXPECT_EQ(Text::localizedStandardCompare("\xC3\x84r", "Zon"), -1);
  EXPECT_EQ(Text::localizedStandardCompare("\xC3\x84r", "Zon", "sv"), 1);
  EXPECT_EQ(Text::localizedStandardCompare("\xC3\x84r", "Zon", "zz_ZZ"), -1);
}

TEST(TextTest, CollatorCacheIsSafeAcrossThreads) {
  CollatorCache cache;
  const char* locales[] = {"", "sv", "de", "tr"};
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const char* locale = locales[(t + i) % 4];
        if (Text::localizedStandardCompare(cache, "File 9", "file 10", locale) != -1) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(TextTest, CodePointProperties) {
  struct Case {
    char32_t c;
    bool letter, digit, space, punctuation, upper;
  } cases[] = {
      {U'a', true, false, false, false, false},
      {U'Ä', true, false, false, false, true},
      {U'ж', true, false, false, false, false},
      {U'中', true, false, false, false, false},
      {U'7', false, true, false, false, false},
      {U'٣', false, true, false, false, false},   // Arabic-Indic three
      {U'²', false, false, false, false, false},  // superscript two is not a decimal digit
      {U'Ⅻ', false, false, false, false, true},   // roman numeral: not a letter, but Uppercase
      {U' ', false, false, true, false, false},
      {U'\u00A0', false, false, true, false, false},
      {U'\u3000', false, false, true, false, false},
      {U'\t', false, false, true, false, false},
      {U'!', false, false, false, true, false},
      {U'«', false, false, false, true, false},
      {U'、', false, false, false, true, false},
      {U'+', false, false, false, false, false},  // a symbol, not punctuation
      {U'Ⓐ', false, false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(Text::isLetter(c.c), c.letter);
    EXPECT_EQ(Text::isDigit(c.c), c.digit);
    EXPECT_EQ(Text::isWhitespace(c.c), c.space);
    EXPECT_EQ(Text::isPunctuation(c.c), c.punctuation);
    EXPECT_EQ(Text::isAlphanumeric(c.c), c.letter || c.digit);
    EXPECT_EQ(Text::isUppercase(c.c), c.upper);
  }
}

TEST(TextTest, TrimsUnicodeSpaceAndLineBreaksAtBothEnds) {
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"Plain", "Plain"},
      {"  Padded \n", "Padded"},
      {"\t\r\v\fInner  spaces\x0b", "Inner  spaces"},
      {"\u00a0\u2003Wide\u3000\u2029", "Wide"},
      {"\u0085Next line\u0085", "Next line"},
      {" \n ", ""},
      {"", ""},
      {"\u200bZero width stays\u200b", "\u200bZero width stays\u200b"},
      {" caf\u00e9 ", "caf\u00e9"},
      {"\xc0\xa0Overlong\xc0\xa0", "\xc0\xa0Overlong\xc0\xa0"},
      {" \xff broken \xe2\x80", "\xff broken \xe2\x80"},
      {"\u1680\u2028Ogham\u202f\u205f", "Ogham"},
  };
  for (const auto& row : rows) EXPECT_EQ(Text::trimmedWhitespaceAndNewlines(row.in), row.out) << row.in;
}

// Kernel paths arrive as raw bytes; valid sequences must survive repair untouched.
// Messages on one line show one mark between two: a message's own full stop
// does not stand before the "; ".
TEST(TextTest, JoinedMessagesShowOneMarkBetweenTwo) {
  struct Row {
    std::vector<std::string> in;
    std::string out;
  };
  const Row rows[] = {
      {{}, ""},
      {{"a.js: Plugin took too long and was stopped."}, "a.js: Plugin took too long and was stopped."},
      {{"a.js: Plugin took too long and was stopped.", "b.js: Plugin helper returned an invalid response."},
       "a.js: Plugin took too long and was stopped; b.js: Plugin helper returned an invalid response."},
      {{"m.js: SyntaxError: Unexpected end of script", "z.js: duplicate feature appearance"},
       "m.js: SyntaxError: Unexpected end of script; z.js: duplicate feature appearance"},
      {{"", "a.js: file is not UTF-8", ""}, "a.js: file is not UTF-8"},
      {{"a.js: Error: wait...", "b.js: Error: why?"}, "a.js: Error: wait...; b.js: Error: why?"},
  };
  for (const auto& row : rows) EXPECT_EQ(Text::joinedMessages(row.in), row.out) << row.out;
  EXPECT_EQ(Text::withoutClosingFullStop("stopped."), "stopped");
  EXPECT_EQ(Text::withoutClosingFullStop("wait..."), "wait...");
  EXPECT_EQ(Text::withoutClosingFullStop("."), "");
  EXPECT_EQ(Text::withoutClosingFullStop(""), "");
}

TEST(TextTest, RepairKeepsValidSequencesAndReplacesMaximalSubparts) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},                                          // euro sign kept
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                                  // emoji kept
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong lead bytes
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"a\xF0\x9F\x98", "a\xEF\xBF\xBD"},                                        // cut sequence: one replacement
      {"\x80x", "\xEF\xBF\xBDx"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Text::repairUtf8(in), out);
}

TEST(TextTest, EncodingConversionsRoundTripAndRepair) {
  const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // a é 中 😀
  EXPECT_EQ(Text::toUtf16(text), u"a\u00E9\u4E2D\U0001F600");
  EXPECT_EQ(Text::toUtf32(text), U"a\u00E9\u4E2D\U0001F600");
  EXPECT_EQ(Text::fromUtf16(Text::toUtf16(text)), text);
  EXPECT_EQ(Text::fromUtf32(Text::toUtf32(text)), text);
  EXPECT_TRUE(Text::isValidUtf8(text));

  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string broken;
    std::string repaired;
  } cases[] = {
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"\xC3", fffd},                                   // truncated at the end
      {"\xC3(", fffd + "("},                            // truncated before ASCII
      {"\xE2\x82", fffd},                               // one maximal subpart, one replacement
      {"\xED\xA0\x80", fffd + fffd + fffd},             // encoded surrogate
      {"\xC0\xAF", fffd + fffd},                        // overlong '/'
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Text::isValidUtf8(c.broken));
    EXPECT_EQ(Text::repairUtf8(c.broken), c.repaired);
    EXPECT_TRUE(Text::isValidUtf8(Text::repairUtf8(c.broken)));
    EXPECT_EQ(Text::fromUtf16(Text::toUtf16(c.broken)), c.repaired);
    EXPECT_EQ(Text::fromUtf32(Text::toUtf32(c.broken)), c.repaired);
  }
  EXPECT_EQ(Text::fromUtf16(std::u16string{u'x', char16_t(0xD800), u'y'}), "x" + fffd + "y");
  EXPECT_EQ(Text::fromUtf16(std::u16string{char16_t(0xDC00)}), fffd);
  EXPECT_EQ(Text::fromUtf32(std::u32string{char32_t(0xD800), char32_t(0x110000)}), fffd + fffd);
  EXPECT_EQ(Text::repairUtf8(std::string("nul\0ok", 6)), std::string("nul\0ok", 6));
}

}  // namespace
}  // namespace velkor
