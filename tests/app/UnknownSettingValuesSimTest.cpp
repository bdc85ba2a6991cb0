// A layout value the program does not know, typed into the settings file
// ("gird"): the switcher falls back to its default layout, and the program
// says so on standard error and in a toast, naming the key and the value,
// once per value: not again at every session, again when the file is
// changed to another unknown value.
#include <optional>

#include "AppRigSupport.h"
#include "core/SwitcherInput.h"
#include "platform/sim/MemoryPreferences.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor::testing {
namespace {

std::string lineFor(const std::string& value) {
  return "Swivane: The setting \"switcherLayout\" has the unknown value \"" + value +
         "\" and uses its default, \"apps\"; the known values are \"apps\", \"windows\", \"grid\" and \"sidebar\".\n";
}

std::string toastFor(const std::string& value) {
  return "The setting \u201CswitcherLayout\u201D has the unknown value \u201C" + value + "\u201D and uses its default.";
}

std::set<std::string> layoutFeatures() {
  auto features = windowActionFeatures();
  features.insert("layouts");
  return features;
}

// The program over user defaults that hold `stored` (nothing when none).
struct StartedWith {
  explicit StartedWith(std::optional<std::string> stored)
      : preferences("local.swivane.app",
                    stored ? std::map<std::string, PreferenceValue>{{SettingsKey::switcherLayout, *stored}}
                           : std::map<std::string, PreferenceValue>{}),
        rig([this] {
          AppRigSetup setup;
          setup.features = layoutFeatures();
          setup.preferences = &preferences;
          return setup;
        }()) {
    rig.run(0.05);
  }
  const std::vector<std::string>& lines() const { return rig.composed->errorLines; }
  const std::vector<std::string>& toasts() const { return rig.panel.toasts; }

  MemoryPreferences preferences;
  AppRig rig;
};

TEST(UnknownSettingValuesSimTest, AStoredLayoutIsSaidAtStartOnlyWhenTheProgramDoesNotKnowIt) {
  struct Row {
    std::optional<std::string> stored;
    bool said;
  };
  const Row rows[] = {
      {std::nullopt, false}, {"apps", false}, {"windows", false}, {"grid", false},    {"sidebar", false},
      {"gird", true},        {"Grid", true},  {"default", true},  {"appsOnly", true}, {"", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored.value_or("(none)"));
    StartedWith program(row.stored);
    if (row.said) {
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
  EXPECT_EQ(program.lines(), (std::vector<std::string>{lineFor("gird"), lineFor("grdi")}));
  EXPECT_EQ(program.toasts(), (std::vector<std::string>{toastFor("gird"), toastFor("grdi")}));

  // Mended, the grid is in force and nothing is said; a later typo is said again.
  rig.preferences.set(SettingsKey::switcherLayout, PreferenceValue(std::string("grid")));
  rig.run(0.05);
  EXPECT_TRUE(rig.switcher->settings().windowGridLayout());
  EXPECT_EQ(program.lines().size(), 2u);
  rig.preferences.set(SettingsKey::switcherLayout, PreferenceValue(std::string("gird")));
  rig.run(0.05);
  EXPECT_EQ(program.lines().back(), lineFor("gird"));
  EXPECT_EQ(program.toasts().back(), toastFor("gird"));
  EXPECT_EQ(program.lines().size(), 3u);
}

}  // namespace
}  // namespace velkor::testing
