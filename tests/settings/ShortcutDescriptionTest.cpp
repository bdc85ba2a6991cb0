#include "settings/ShortcutDescription.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/InputEventSource.h"
#include "settings/ShortcutKey.h"
#include "support/ScopedCharacterLocale.h"

namespace velkor {
namespace {

// A shortcut is told by its keys whatever locale the program runs under: a
// Turkish one leaves "i" as it is, or makes it a byte that is no UTF-8.
TEST(ShortcutDescription, AShortcutIsToldByItsKeysUnderAnyLocale) {
  const GrabbedShortcut altI{ShortcutKey::codes().at("i"), eventflag::command};
  const GrabbedShortcut controlShiftTab{ShortcutKey::codes().at("tab"), eventflag::control | eventflag::shift};
  test::underEachCharacterLocale([&](const char*) {
    EXPECT_EQ(describeShortcut(altI), "Alt+I");
    EXPECT_EQ(describeShortcut(controlShiftTab), "Ctrl+Shift+Tab");
  });
}

SwitcherProfile altTabProfile() {
  SwitcherProfile profile;
  profile.id = "primary";
  profile.modifiers = eventflag::command;
  profile.key = ShortcutKey::codes().at("tab");
  profile.layout = "default";
  return profile;
}

// Which of a profile's two shortcuts another program holds (Alt+Tab, and
// Alt+Shift+Tab that opens it backwards): each line names the shortcut it is
// about and says what still opens the profile, on standard error and in the
// Profiles tab alike; the Permissions tab calls the shortcut unavailable only
// when the lines say nothing opens it.
TEST(ShortcutDescription, EachHeldFormOfAProfileIsToldForWhatItIs) {
  const SwitcherProfile profile = altTabProfile();
  const GrabbedShortcut forward{profile.key, profile.modifiers};
  const GrabbedShortcut backward{profile.key, profile.modifiers | eventflag::shift};
  struct Row {
    const char* name;
    std::vector<GrabbedShortcut> held;
    std::vector<std::string> errorLines;
    std::vector<std::string> tabLines;
    bool opens;  // some form still opens the profile
  };
  const Row rows[] = {
      {"only Alt+Tab",
       {forward},
       {"the shortcut Alt+Tab is held by another program; profile \u201Cprimary\u201D opens only backwards, with "
        "Alt+Shift+Tab, until that program lets go of it (or choose another shortcut)"},
       {"Profile \u201Cprimary\u201D: Alt+Tab is held by another program; Alt+Shift+Tab still opens the profile, "
        "backwards. Alt+Tab works as soon as that program lets go of it."},
       true},
      {"only Alt+Shift+Tab",
       {backward},
       {"the shortcut Alt+Shift+Tab is held by another program; profile \u201Cprimary\u201D opens with Alt+Tab but "
        "not backwards with Alt+Shift+Tab until that program lets go of it (or choose another shortcut)"},
       {"Profile \u201Cprimary\u201D: Alt+Shift+Tab (backwards) is held by another program; Alt+Tab still opens the "
        "profile. Alt+Shift+Tab works as soon as that program lets go of it."},
       true},
      {"both",
       {forward, backward},
       {"the shortcut Alt+Tab is held by another program; profile \u201Cprimary\u201D opens nothing until that "
        "program lets go of it (or choose another shortcut)",
        "the shortcut Alt+Shift+Tab is held by another program; profile \u201Cprimary\u201D does not open backwards "
        "with it either until that program lets go of it (or choose another shortcut)"},
       {"Profile \u201Cprimary\u201D: Alt+Tab is held by another program. It works as soon as that program lets go "
        "of it.",
        "Profile \u201Cprimary\u201D: Alt+Shift+Tab (backwards) is held by another program. It works as soon as "
        "that program lets go of it."},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<InputSourceError> missing;
    for (const auto& shortcut : row.held) missing.push_back({InputSourceErrorKind::keyAlreadyGrabbed, shortcut, 10});
    const auto problems = profileShortcutProblems({profile}, missing);
    std::vector<std::string> errorLines, tabLines;
    for (const auto& problem : problems) {
      errorLines.push_back(profileProblemErrorLine(problem));
      tabLines.push_back(describeProfileProblem(problem));
    }
    EXPECT_EQ(errorLines, row.errorLines);
    EXPECT_EQ(tabLines, row.tabLines);
    // The status toast says what the Profiles tab lists.
    const auto news = shortcutProblemNews({profile}, {}, problems);
    EXPECT_EQ(news.errorLines, row.errorLines);
    std::string toast;
    for (const auto& line : row.tabLines) toast += (toast.empty() ? "" : " ") + line;
    EXPECT_EQ(news.toast, toast);
    EXPECT_EQ(anyShortcutTaken({profile}, problems), row.opens);
  }
}

// Both forms held, then let go one at a time: each is said to work again on
// its own, and a form still held is not told afresh because the other came
// back.
TEST(ShortcutDescription, EachFormLetGoIsSaidToWorkAgain) {
  const SwitcherProfile profile = altTabProfile();
  const GrabbedShortcut forward{profile.key, profile.modifiers};
  const GrabbedShortcut backward{profile.key, profile.modifiers | eventflag::shift};
  auto held = [&](std::vector<GrabbedShortcut> shortcuts) {
    std::vector<InputSourceError> missing;
    for (const auto& shortcut : shortcuts) missing.push_back({InputSourceErrorKind::keyAlreadyGrabbed, shortcut, 10});
    return profileShortcutProblems({profile}, missing);
  };
  struct Step {
    const char* name;
    std::vector<GrabbedShortcut> before, after;
    std::vector<std::string> said;
  };
  const Step steps[] = {
      {"Alt+Tab let go first",
       {forward, backward},
       {backward},
       {"the shortcut Alt+Tab of profile \u201Cprimary\u201D works again"}},
      {"then Alt+Shift+Tab", {backward}, {}, {"the shortcut Alt+Shift+Tab of profile \u201Cprimary\u201D works again"}},
      {"Alt+Shift+Tab let go first",
       {forward, backward},
       {forward},
       {"the shortcut Alt+Shift+Tab of profile \u201Cprimary\u201D works again"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const auto news = shortcutProblemNews({profile}, held(step.before), held(step.after));
    EXPECT_EQ(news.errorLines, step.said);
    EXPECT_EQ(news.toast, "");
  }
  // A profile removed while its shortcut was held has nothing that works again.
  EXPECT_TRUE(shortcutProblemNews({}, held({forward, backward}), {}).errorLines.empty());
}

}  // namespace
}  // namespace velkor
