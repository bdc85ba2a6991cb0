// A layout value the program does not know, typed into the settings file
// ("gird"): the switcher falls back to its default layout, and the program
// says so on standard error and in a toast, naming the key and the value,
// once per value: not again at every session, again when the file is
// changed to another unknown value. The same holds for every other setting
// whose value is one of a list, each saying what its reader really does.
#include <QFontMetricsF>
#include <optional>

#include "panel/StatusFeedbackLayout.h"
#include "support/QtTestApplication.h"
#include "panel/qt/QtPanelGeometry.h"
#include "search/FastSearch.h"

#include "AppRigSupport.h"
#include "core/SwitcherInput.h"
#include "platform/sim/MemoryPreferences.h"
#include "foundation/Text.h"
#include "settings/UnknownSettingValues.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor::testing {
namespace {

// Gives the whole line expected on standard error, closing newline included. The tests compare it
// for equality, so the order of the known values and the final "and" count as much as the value
// itself.
std::string lineFor(const std::string& value) {
  return "Swivane: The setting \"switcherLayout\" has the unknown value \"" + value +
         "\" and uses its default, \"apps\"; the known values are \"apps\", \"windows\", \"grid\" and \"sidebar\".\n";
}

// Unlike the line, the toast uses typographic quotes, has no newline and leaves out the known
// values. It fits only values short enough to be quoted; the long value test below spells out the
// other wording.
std::string toastFor(const std::string& value) {
  return "The setting \u201CswitcherLayout\u201D has the unknown value \u201C" + value + "\u201D and uses its default.";
}

// Adds "layouts" to the window action features. StartedWith gives this set to each rig it builds.
std::set<std::string> layoutFeatures() {
  auto features = windowActionFeatures();
  features.insert("layouts");
  return features;
}

// Whether the toast's label shows `text` whole: wrapped at the label's width
// in its font, as the panel draws it, no taller than the label.
bool toastShowsWhole(const std::string& text) {
  // Qt needs its application object before fonts can be measured, so this call has to stay ahead
  // of the metrics.
  test::qtApplication();
  const FeedbackLayout layout = StatusFeedbackLayout::toast(std::nullopt);
  const QFontMetricsF metrics(qtpanel::font(12, FontWeight::regular));
  // The rectangle has the label's width but is 10000 high, so the height that comes back is what
  // the wrapped text needs, not a limit set here.
  const QRectF needed =
      metrics.boundingRect(QRectF(0, 0, layout.labelFrame.width(), 10000),
                           Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, QString::fromStdString(text));
  // Width is checked as well as height because word wrapping breaks only between words: one long
  // unbroken word stays on its line and sticks out at the sides.
  return needed.height() <= layout.labelFrame.height() && needed.width() <= layout.labelFrame.width();
}

// The program over user defaults that hold `stored` under `key` (nothing when none).
struct StartedWith {
  // What counts is whether a value is present, not what it holds: an empty string is stored under
  // the key like any other value, while nullopt leaves the map empty.
  explicit StartedWith(std::optional<std::string> stored, const std::string& key = SettingsKey::switcherLayout)
      : StartedWith(stored ? std::map<std::string, PreferenceValue>{{key, *stored}}
                           : std::map<std::string, PreferenceValue>{}) {}
  // The rig's setup is built inside the initializer list because it needs the address of
  // `preferences`, which is already constructed by then.
  explicit StartedWith(std::map<std::string, PreferenceValue> stored)
      : preferences("local.swivane.app", std::move(stored)), rig([this] {
          AppRigSetup setup;
          setup.features = layoutFeatures();
          setup.preferences = &preferences;
          return setup;
        }()) {
    // Gives the program a moment to report what it found at start, so a test can read lines() and
    // toasts() as soon as the constructor returns.
    rig.run(0.05);
  }
  const std::vector<std::string>& lines() const { return rig.composed->errorLines; }
  const std::vector<std::string>& toasts() const { return rig.panel.toasts; }

  // Must stay declared before `rig`, which is given its address: members are constructed in this
  // order and destroyed in reverse, so the preferences outlive the program that reads them.
  MemoryPreferences preferences;
  AppRig rig;
};

TEST(UnknownSettingValuesSimTest, AStoredLayoutIsSaidAtStartOnlyWhenTheProgramDoesNotKnowIt) {
  struct Row {
    std::optional<std::string> stored;
    bool said;
  };
  // "Grid" shows that case matters, and "default" that the word is no name for the fallback. The
  // last row differs from the first: an empty string is stored and gets reported, whereas nullopt
  // stores nothing and stays silent.
  const Row rows[] = {
      {std::nullopt, false}, {"apps", false}, {"windows", false}, {"grid", false},    {"sidebar", false},
      {"gird", true},        {"Grid", true},  {"default", true},  {"appsOnly", true}, {"", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored.value_or("(none)"));
    // Each row starts its own program, so a message from an earlier row can neither be counted
    // here nor hold one back.
    StartedWith program(row.stored);
    if (row.said) {
      // Comparing the whole vector also proves that the message came exactly once.
      EXPECT_EQ(program.lines(), std::vector<std::string>{lineFor(*row.stored)});
      EXPECT_EQ(program.toasts(), std::vector<std::string>{toastFor(*row.stored)});
      // The switcher shows what it shows with no layout stored.
      EXPECT_FALSE(program.rig.switcher->settings().windowListLayout());
      EXPECT_FALSE(program.rig.switcher->settings().windowGridLayout());
    } else {
      EXPECT_TRUE(program.lines().empty());
      EXPECT_TRUE(program.toasts().empty());
    }
  }
}

TEST(UnknownSettingValuesSimTest, AnUnknownLayoutIsSaidOnceAndAgainOnlyForAnotherUnknownValue) {
  StartedWith program("gird");
  AppRig& rig = program.rig;
  ASSERT_EQ(program.lines(), std::vector<std::string>{lineFor("gird")});
  ASSERT_EQ(program.toasts().size(), 1u);

  // Sessions read the layout each time; none says it again.
  for (int session = 0; session < 2; ++session) {
    rig.begin();
    // Without a session that really opened, the loop would prove nothing about reading the layout
    // again.
    ASSERT_TRUE(rig.switcher->active());
    rig.press(keycode::escape, "\x1b");
    rig.run(0.05);
    ASSERT_FALSE(rig.switcher->active());
  }
  // The same value written again, and another key changed.
  rig.preferences.set(SettingsKey::switcherLayout, PreferenceValue(std::string("gird")));
  rig.preferences.set(SettingsKey::showAppLabels, PreferenceValue(true));
  rig.run(0.05);
  EXPECT_EQ(program.lines().size(), 1u);
  EXPECT_EQ(program.toasts().size(), 1u);

  // Another typo in the file while the program runs is said once.
  rig.preferences.set(SettingsKey::switcherLayout, PreferenceValue(std::string("grdi")));
  rig.run(0.05);
  rig.preferences.set(SettingsKey::switcherLayout, PreferenceValue(std::string("grdi")));
  rig.run(0.05);
  // "grdi" was written twice but appears once, after "gird", so this checks the order as well as
  // the absence of repeats.
  EXPECT_EQ(program.lines(), (std::vector<std::string>{lineFor("gird"), lineFor("grdi")}));
  EXPECT_EQ(program.toasts(), (std::vector<std::string>{toastFor("gird"), toastFor("grdi")}));

  // Mended, the grid is in force and nothing is said; a later typo is said again.
  rig.preferences.set(SettingsKey::switcherLayout, PreferenceValue(std::string("grid")));
  rig.run(0.05);
  EXPECT_TRUE(rig.switcher->settings().windowGridLayout());
  EXPECT_EQ(program.lines().size(), 2u);
  // This value was already reported at start. It is reported again because a known value came in
  // between, which makes three lines in all: "gird", "grdi", "gird".
  rig.preferences.set(SettingsKey::switcherLayout, PreferenceValue(std::string("gird")));
  rig.run(0.05);
  EXPECT_EQ(program.lines().back(), lineFor("gird"));
  EXPECT_EQ(program.toasts().back(), toastFor("gird"));
  EXPECT_EQ(program.lines().size(), 3u);
}

// Per key: every known value, and what the line and the toast say after an
// unknown one.
struct KeyRow {
  const char* key;
  // Must not be empty: the first value plus "x" makes the typo, and the last one is written to
  // mend it. The typo must not itself be in the list.
  std::vector<std::string> known;
  // The same values as in `known`, quoted and joined as the line prints them. It is written out by
  // hand, so both have to change together.
  std::string knownList;
  // Follows directly after the value's closing quote, hence the leading space or comma. It has no
  // full stop, because "; the known values are" comes next.
  std::string lineEnd;
  // Ends the toast, so it carries its own full stop. It is also used when the value is left out,
  // and has to read well after "has an unknown value".
  std::string toastEnd;
};

const std::string kDefaultToast = " and uses its default.";

// Most rows end in a default. The two modifier rows instead say that the function stays off, so
// their endings start with a comma and name no fallback value. The layout key is not here, as the
// tests above cover it.
std::vector<KeyRow> keyRows() {
  return {
      {"appearance.trayPreviewSize",
       {"compact", "standard", "large", "extraLarge"},
       "\"compact\", \"standard\", \"large\" and \"extraLarge\"",
       " and uses the size the \"appearance\" plugin's \"previewWidth\" and \"previewHeight\" give, else its default, "
       "\"standard\"",
       " and uses the appearance plugin\u2019s preview size or its default."},
      {"appearance.theme",
       {"system", "light", "dark"},
       "\"system\", \"light\" and \"dark\"",
       " and uses its default, \"dark\"",
       kDefaultToast},
      {"appearance.panelPosition",
       {"top", "center", "bottom"},
       "\"top\", \"center\" and \"bottom\"",
       " and uses its default, \"center\"",
       kDefaultToast},
      {"fastSearch.modifier",
       {"fn", "option", "leftOption", "rightOption", "control", "leftControl", "rightControl", "command", "leftCommand",
        "rightCommand"},
       "\"fn\", \"option\", \"leftOption\", \"rightOption\", \"control\", \"leftControl\", \"rightControl\", "
       "\"command\", \"leftCommand\" and \"rightCommand\"",
       ", so fast search does not open",
       ", so fast search does not open."},
      {"windowActions.afterCloseSelection",
       {"next", "previous", "first", "last"},
       "\"next\", \"previous\", \"first\" and \"last\"",
       " and uses its default, \"next\"",
       kDefaultToast},
      {"windowActions.afterMinimizeSelection",
       {"dismiss", "retain", "next", "previous", "first", "last"},
       "\"dismiss\", \"retain\", \"next\", \"previous\", \"first\" and \"last\"",
       " and uses its default, \"dismiss\"",
       kDefaultToast},
      {"windowActions.afterQuitSelection",
       {"dismiss", "next", "previous", "first", "last"},
       "\"dismiss\", \"next\", \"previous\", \"first\" and \"last\"",
       " and uses its default, \"dismiss\"",
       kDefaultToast},
      {"windowActions.afterZoomSelection",
       {"dismiss", "retain", "next", "previous", "first", "last"},
       "\"dismiss\", \"retain\", \"next\", \"previous\", \"first\" and \"last\"",
       " and uses its default, \"dismiss\"",
       kDefaultToast},
      {"sidebarMode",
       {"disabled", "always", "edgeHover"},
       "\"disabled\", \"always\" and \"edgeHover\"",
       " and uses its default, \"disabled\"",
       kDefaultToast},
      {"sidebarWindowFilter",
       {"all", "visible", "minimized", "hidden", "currentSpace", "currentDisplay", "currentApp"},
       "\"all\", \"visible\", \"minimized\", \"hidden\", \"currentSpace\", \"currentDisplay\" and \"currentApp\"",
       " and uses its default, \"all\"",
       kDefaultToast},
      {"sidebarSortOrder",
       {"recent", "alphabetical", "dock"},
       "\"recent\", \"alphabetical\" and \"dock\"",
       " and uses its default, \"recent\"",
       kDefaultToast},
      {"sidebarWindowOrder",
       {"title", "recent"},
       "\"title\" and \"recent\"",
       " and uses its default, \"recent\"",
       kDefaultToast},
      {"sidebarEdge", {"left", "right"}, "\"left\" and \"right\"", " and uses its default, \"left\"", kDefaultToast},
      {"sidebarWidth",
       {"compact", "standard", "wide"},
       "\"compact\", \"standard\" and \"wide\"",
       " and uses its default, \"standard\"",
       kDefaultToast},
      {"gesture.scroll.modifier",
       {"off", "option", "control", "command"},
       "\"off\", \"option\", \"control\" and \"command\"",
       ", so scrolling does not open the switcher, as with \"off\"",
       ", so scrolling does not open the switcher."},
      {"gesture.trackpad.mode",
       {"off", "3h", "4h", "3v", "4v"},
       "\"off\", \"3h\", \"4h\", \"3v\" and \"4v\"",
       " and uses its default, \"off\"",
       kDefaultToast},
  };
}

TEST(UnknownSettingValuesSimTest, EveryListedSettingIsSilentForItsValuesAndSaysATypoOnce) {
  for (const KeyRow& row : keyRows()) {
    SCOPED_TRACE(row.key);
    for (const std::string& value : row.known) {
      SCOPED_TRACE(value);
      // The row's key replaces the default layout key, so only the setting under test is stored.
      StartedWith program(value, row.key);
      EXPECT_TRUE(program.lines().empty());
      EXPECT_TRUE(program.toasts().empty());
    }
    // A near miss is said; so is the empty value written after it.
    const std::string typo = row.known.front() + "x";
    StartedWith program(typo, row.key);
    // For "sidebarEdge" the typo is "leftx", and the line reads: Swivane: The setting
    // "sidebarEdge" has the unknown value "leftx" and uses its default, "left"; the known values
    // are "left" and "right".
    const std::string line = "Swivane: The setting \"" + std::string(row.key) + "\" has the unknown value \"" + typo +
                             "\"" + row.lineEnd + "; the known values are " + row.knownList + ".\n";
    // Built with the value first, then measured against the toast's limit. The count is in
    // graphemes because each curly quote takes three bytes in UTF-8, and a byte count would drop
    // the value too early. A toast of exactly the limit keeps its value.
    std::string toast = "The setting \u201C" + std::string(row.key) + "\u201D has the unknown value \u201C" + typo +
                        "\u201D" + row.toastEnd;
    // Past what the toast holds, the value is left to the line.
    if (Text::graphemeCount(toast) > UnknownSettingValues::toastCharacters)
      toast = "The setting \u201C" + std::string(row.key) + "\u201D has an unknown value" + row.toastEnd;
    EXPECT_EQ(program.lines(), std::vector<std::string>{line});
    EXPECT_EQ(program.toasts(), std::vector<std::string>{toast});
    // Ties the character limit to the real label: a limit too generous for the font and width
    // would fail here, even with the wording right.
    EXPECT_TRUE(toastShowsWhole(toast)) << toast;

    // Written again, not said again; another unknown value is.
    AppRig& rig = program.rig;
    rig.preferences.set(row.key, PreferenceValue(typo));
    rig.run(0.05);
    EXPECT_EQ(program.lines().size(), 1u);
    rig.preferences.set(row.key, PreferenceValue(std::string()));
    rig.run(0.05);
    EXPECT_EQ(program.lines().size(), 2u);
    EXPECT_EQ(program.toasts().size(), 2u);
    // Mended, nothing more.
    rig.preferences.set(row.key, PreferenceValue(row.known.back()));
    rig.run(0.05);
    EXPECT_EQ(program.lines().size(), 2u);
  }
}

// Several unknown values found together, at start or by one edit of the
// file: one line each on standard error, and one toast the panel shows whole
// that counts them and names the keys (as many as it holds, the rest counted).
TEST(UnknownSettingValuesSimTest, SeveralUnknownValuesAtOnceGiveOneToastShownWholeAndALineEach) {
  using Stored = std::map<std::string, PreferenceValue>;
  Stored all;
  // Gives every row its own typo, such as "leftx" for "sidebarEdge", so a row added to keyRows()
  // joins the largest case by itself.
  for (const KeyRow& row : keyRows()) all.emplace(row.key, PreferenceValue(row.known.front() + "x"));
  struct Case {
    const char* name;
    std::map<std::string, PreferenceValue> stored;
    // When false, the toast must name at least one key and give the number of the others.
    bool allNamed;
  };
  // "top" is a known panel position but not a sidebar edge, so it is unknown only if each value is
  // checked against its own key's list.
  const Case cases[] = {
      {"two",
       Stored{{"appearance.theme", PreferenceValue(std::string("drak"))},
              {"sidebarEdge", PreferenceValue(std::string("top"))}},
       true},
      {"four",
       Stored{{"appearance.theme", PreferenceValue(std::string("drak"))},
              {"appearance.panelPosition", PreferenceValue(std::string("middle"))},
              {"sidebarEdge", PreferenceValue(std::string("top"))},
              {"fastSearch.modifier", PreferenceValue(std::string("hyper"))}},
       false},
      {"every listed setting", all, false},
  };
  for (const Case& c : cases) {
    for (const bool byEdit : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (byEdit ? ", by one edit" : ", at start"));
      // For an edit the program starts with nothing stored, and the check below that no toast
      // exists yet makes sure the one found later comes from the edit.
      StartedWith program(byEdit ? std::map<std::string, PreferenceValue>{} : c.stored);
      if (byEdit) {
        ASSERT_TRUE(program.toasts().empty());
        // All keys are written before the rig runs again. Running between the writes would let the
        // program report them one by one, with a toast for each.
        for (const auto& [key, value] : c.stored) program.rig.preferences.set(key, value);
        program.rig.run(0.05);
      }
      ASSERT_EQ(program.toasts().size(), 1u);
      const std::string& toast = program.toasts().front();
      EXPECT_TRUE(toastShowsWhole(toast)) << toast;
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // With four settings the toast has to begin "Unknown values in 4 settings: ".
      EXPECT_EQ(toast.rfind("Unknown values in " + std::to_string(c.stored.size()) + " settings: ", 0), 0u) << toast;
      EXPECT_NE(toast.find("standard error"), std::string::npos) << toast;

      // Together with the count of one for each key below, this leaves no room for an extra or
      // repeated line.
      ASSERT_EQ(program.lines().size(), c.stored.size());
      size_t named = 0;
      for (const auto& [key, value] : c.stored) {
        // Each value stored in these cases is a string, so the pointer from getIf can be followed
        // without a check.
        const std::string said =
            "Swivane: The setting \"" + key + "\" has the unknown value \"" + *value.getIf<std::string>() + "\"";
        EXPECT_EQ(std::count_if(program.lines().begin(), program.lines().end(),
                                [&](const std::string& line) {
                                  // The first newline has to be the last character, so two
                                  // messages run together in one entry would not count.
                                  return line.rfind(said, 0) == 0 && line.find('\n') == line.size() - 1;
                                }),
                  1)
            << key;
        // The quotes are part of the search, so a key counts only when it is named whole.
        if (toast.find("\u201C" + key + "\u201D") != std::string::npos) ++named;
      }
      if (c.allNamed) {
        EXPECT_EQ(named, c.stored.size()) << toast;
        EXPECT_EQ(toast.find(" more"), std::string::npos) << toast;
      } else {
        // The keys not named are counted.
        EXPECT_GE(named, 1u) << toast;
        // If the toast names two of four keys, it must contain " and 2 more;". The number follows
        // from what was found, so the test does not fix how many keys fit.
        EXPECT_NE(toast.find(" and " + std::to_string(c.stored.size() - named) + " more;"), std::string::npos) << toast;
      }
    }
  }
}

// Two hundred letters without a space can neither wrap nor fit, so the toast drops the value
// altogether instead of cutting it short. The line on standard error still has it in full.
TEST(UnknownSettingValuesSimTest, ALongValueTypedInIsLeftToTheLineAndTheToastStillShowsWhole) {
  const std::string value(200, 'g');
  StartedWith program(value);
  ASSERT_EQ(program.toasts().size(), 1u);
  EXPECT_EQ(program.toasts().front(),
            "The setting \u201CswitcherLayout\u201D has an unknown value and uses its default.");
  EXPECT_TRUE(toastShowsWhole(program.toasts().front()));
  EXPECT_EQ(program.lines(), std::vector<std::string>{lineFor(value)});
}

TEST(UnknownSettingValuesSimTest, TheFastSearchModifiersListedAreThoseFastSearchHonours) {
  const UserDefaultsKey* key = findUserDefaultsKey(SettingsKey::fastSearchModifier);
  // Stops the test here if the key is not registered, since the loop below reads through the
  // pointer.
  ASSERT_NE(key, nullptr);
  // Each name offered to the user as a known value has to be one that fast search can turn into a
  // modifier; otherwise the message would recommend a value that does not work.
  for (const std::string& name : key->values) EXPECT_TRUE(FastSearch::modifier(name).has_value()) << name;
  // The other direction can only be sampled: wrong case, common short forms, the empty string, and
  // a side put before "fn", which the list has only without one.
  for (const char* name : {"Fn", "shift", "cmd", "alt", "super", "", "leftFn"})
    EXPECT_FALSE(FastSearch::modifier(name).has_value()) << name;
}

}  // namespace
}  // namespace velkor::testing
