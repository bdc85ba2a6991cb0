// The settings file's notices: the toast is one sentence that fits its label,
// and standard error says where a broken file goes wrong in the user's terms.
#include <gtest/gtest.h>

#include <string>

#include "platform/PreferencesNotice.h"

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

}  // namespace
}  // namespace velkor
