// The settings file's notices: the toast is one sentence that fits its label,
// and standard error says where a broken file goes wrong in the user's terms,
// for the typos a hand edit makes, as the settings store reads them. A change
// that could not be written is told alike on standard error and in the toast.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/PreferencesNotice.h"
#include "platform/PreferencesTexts.h"
#include "platform/linux/JsonFilePreferences.h"

namespace velkor {
namespace {

PreferencesStatus status(PreferencesProblem problem, bool setAside, std::optional<PreferencesFaultPlace> place) {
  PreferencesStatus s;
  s.problem = problem;
  s.fault = PreferencesFileFault::corrupt;
  s.path = "/home/u/.config/Swivane/local.swivane.app.json";
  if (setAside) s.setAsidePath = s.path + ".unreadable";
  s.faultPlace = std::move(place);
  if (problem == PreferencesProblem::someValuesUnreadable) s.unreadableKeys = {"showAppLabels"};
  return s;
}

// Sentences end at a full stop followed by a space or the end.
size_t sentences(const std::string& text) {
  size_t n = 0;
  for (size_t at = text.find('.'); at != std::string::npos; at = text.find('.', at + 1))
    if (at + 1 == text.size() || text[at + 1] == ' ') ++n;
  return n;
}

TEST(PreferencesNoticeTest, EveryToastIsOneSentenceAndTheAccountSaysWhereTheFileBreaks) {
  struct Case {
    const char* name;
    PreferencesProblem problem;
    bool setAside;
    std::optional<PreferencesFaultPlace> place;
    const char* because;  // what standard error gives as the reason
  };
  const PreferencesFaultPlace broken{1, 40, ""};
  const PreferencesFaultPlace value{3, 23, "showAppLabels"};
  for (const Case& c : {
           Case{"a hand edit with broken JSON", PreferencesProblem::editUnreadable, false, broken,
                "because its JSON is broken at line 1, column 40;"},
           Case{"a hand edit with a value that can't be read", PreferencesProblem::editUnreadable, false, value,
                "because the value of \"showAppLabels\" at line 3, column 23 can’t be read;"},
           Case{"moved aside at start", PreferencesProblem::setAside, true, broken,
                "because its JSON is broken at line 1, column 40;"},
           Case{"kept at start", PreferencesProblem::keptUnreadable, false, std::nullopt,
                "because it is not a settings file;"},
           Case{"some values unreadable", PreferencesProblem::someValuesUnreadable, true, std::nullopt, ""},
       }) {
    SCOPED_TRACE(c.name);
    auto notice = preferencesNotice(status(c.problem, c.setAside, c.place));
    ASSERT_TRUE(notice);
    EXPECT_EQ(sentences(notice->toast), 1u) << notice->toast;
    EXPECT_EQ(notice->toast.find('/'), std::string::npos) << "no path in the toast: " << notice->toast;
    EXPECT_NE(notice->line.find(c.because), std::string::npos) << notice->line;
  }
}

// A settings file in use, edited by hand with a typo: standard error places
// the typo where the user would mend it.
// The line on standard error and the toast promise the same retry.
TEST(PreferencesNoticeTest, AFailedWriteTellsTheSameRetryOnStandardErrorAndInTheToast) {
  struct Case {
    const char* name;
    PreferencesProblem problem;
    std::optional<PreferencesFileFault> fault;
    int systemError;
  };
  const Case cases[] = {
      {"the disk is full", PreferencesProblem::writeFailed, std::nullopt, ENOSPC},
      {"no reason known", PreferencesProblem::writeFailed, std::nullopt, 0},
      {"an unusable file blocks writing", PreferencesProblem::keptUnreadable, PreferencesFileFault::corrupt, 0},
  };
  const std::string retry = "tries again with the next change.";
  auto endsWithRetry = [&](const std::string& text) {
    return text.size() >= retry.size() && text.compare(text.size() - retry.size(), retry.size(), retry) == 0;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PreferencesStatus s;
    s.problem = c.problem;
    s.fault = c.fault;
    s.path = "/home/u/.config/Swivane/local.swivane.app.json";
    s.systemError = c.systemError;
    const std::string line = PreferencesTexts::writeFailure(s);
    EXPECT_TRUE(endsWithRetry(line)) << line;
    EXPECT_NE(line.find("Swivane keeps the change and"), std::string::npos) << line;
    const std::string toast = PreferencesTexts::writeFailureToast(s);
    EXPECT_TRUE(endsWithRetry(toast)) << toast;
  }
}

TEST(PreferencesNoticeTest, AHandEditWithATypoIsPlacedWhereItIsMended) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("velkor-typos-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path file = folder / "local.swivane.app.json";
  auto write = [&](const std::string& text) { std::ofstream(file, std::ios::binary | std::ios::trunc) << text; };
  write("{\n  \"showAppLabels\": true\n}\n");
  JsonFilePreferences preferences(file.string());
  ASSERT_EQ(preferences.status().problem, PreferencesProblem::none);

  struct Typo {
    const char* name;
    const char* text;
    const char* because;
  };
  const Typo typos[] = {
      // Missing commas: just after the value before, where the comma goes.
      {"a comma missing after a number", "{\n  \"appearance.iconSize\": 48\n  \"showAppLabels\": true\n}\n",
       "because its JSON is broken at line 2, column 28;"},
      {"a comma missing after a string", "{\n  \"switcherLayout\": \"apps\"\n  \"showAppLabels\": true\n}\n",
       "because its JSON is broken at line 2, column 27;"},
      {"a comma missing after true", "{\n  \"showAppLabels\": true\n  \"appearance.iconSize\": 48\n}\n",
       "because its JSON is broken at line 2, column 24;"},
      {"a comma missing on one line", "{\"showAppLabels\": true \"appearance.iconSize\": 48}",
       "because its JSON is broken at line 1, column 23;"},
      {"a comma missing after a list", "{\n  \"plugin.favorites.pinned\": [\"org.a\"]\n  \"showAppLabels\": true\n}\n",
       "because its JSON is broken at line 2, column 39;"},
      {"a comma missing inside a list", "{\n  \"plugin.favorites.pinned\": [\"org.a\" \"org.b\"]\n}\n",
       "because the value of \"plugin.favorites.pinned\" at line 2, column 38 can\u2019t be read;"},
      {"a comma missing between profiles",
       "{\n  \"switcherProfiles\": [\n    {\"id\": \"a\"}\n    {\"id\": \"b\"}\n  ]\n}\n",
       "because the value of \"switcherProfiles\" at line 3, column 16 can\u2019t be read;"},
      // A missing colon: just after the key.
      {"a colon missing", "{\n  \"showAppLabels\" true\n}\n", "because its JSON is broken at line 2, column 18;"},
      // Where the parser stops: the brace after a trailing comma, the end of
      // the line a string runs over, the first letter a literal gets wrong.
      {"a trailing comma", "{\n  \"showAppLabels\": true,\n}\n", "because its JSON is broken at line 3, column 1;"},
      {"a string left open", "{\n  \"switcherLayout\": \"apps,\n  \"showAppLabels\": true\n}\n",
       "because its JSON is broken at line 2, column 27;"},
      {"a string left open at the end", "{\n  \"switcherLayout\": \"apps",
       "because its JSON is broken at line 2, column 26;"},
      {"a misspelt literal", "{\n  \"showAppLabels\": ture\n}\n",
       "because the value of \"showAppLabels\" at line 2, column 21 can\u2019t be read;"},
      {"a literal cut short", "{\n  \"showAppLabels\": tru,\n  \"appearance.iconSize\": 48\n}\n",
       "because the value of \"showAppLabels\" at line 2, column 23 can\u2019t be read;"},
      {"a number with two points", "{\n  \"appearance.iconSize\": 4.8.0\n}\n",
       "because the value of \"appearance.iconSize\" at line 2, column 29 can\u2019t be read;"},
  };
  for (const Typo& typo : typos) {
    SCOPED_TRACE(typo.name);
    write(typo.text);
    EXPECT_FALSE(preferences.reloadIfReadable());
    auto notice = preferencesNotice(preferences.status());
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->line.find(typo.because), std::string::npos) << notice->line;
    EXPECT_EQ(preferences.get("showAppLabels"), PreferenceValue(true)) << "the settings in use stay";
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace velkor
