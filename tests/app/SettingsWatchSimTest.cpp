// Profile and feature changes while the program runs, through the program's
// own watch: a new stored profile list reaches the controller and the
// shortcut grabs on the main loop, whatever thread wrote it; the
// "menu-switcher" switch shows or hides the status menu's Open Windows; a
// gone watch does nothing.
#include <thread>

#include "AppRigSupport.h"
#include "core/SettingsWatch.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor::testing {
namespace {

using Array = PreferenceValue::Array;
using Dict = PreferenceValue::Dictionary;

PreferenceValue definition(const std::string& id, const std::string& modifier, int64_t key) {
  return Dict{{"id", id}, {"modifiers", Array{modifier}}, {"keyCode", key}, {"layout", "default"}};
}

class SettingsWatchSimTest : public ::testing::Test {
 protected:
  // The program's own watch; the shortcut grabs it leads to and the Open
  // Windows entry of the status menu are what the test reads.
  SettingsWatchSimTest() : rig(twoDesktopScenario(), {"hotkeys", "menu-switcher", "window-actions"}) {
    grabsAtStart = rig.composed->shortcutGrabs.size();
    SwivaneProgram& program = rig.program();
    program.openWindows->setMenuChangedHandler(
        [this, &program] { menuSwitcher.push_back(!program.statusModel->openWindows().hidden); });
  }

  // The profiles whose shortcuts were grabbed since the start, each time.
  std::vector<std::string> seenProfiles() const {
    std::vector<std::string> seen;
    const auto& grabs = rig.composed->shortcutGrabs;
    for (size_t i = grabsAtStart; i < grabs.size(); ++i) {
      std::string ids;
      for (const auto& id : grabs[i]) ids += (ids.empty() ? "" : ",") + id;
      seen.push_back(ids);
    }
    return seen;
  }
  size_t profileChanges() const { return rig.composed->shortcutGrabs.size() - grabsAtStart; }

  AppRig rig;
  size_t grabsAtStart = 0;
  std::vector<bool> menuSwitcher;
};

TEST_F(SettingsWatchSimTest, ANewProfileListReachesTheControllerAndItsHookOnTheMainLoop) {
  ASSERT_EQ(rig.switcher->configuredProfiles().size(), 1u);
  ASSERT_EQ(rig.switcher->configuredProfiles()[0].id, "primary");
  rig.preferences.set(SettingsKey::switcherProfiles, Array{definition("mine", "option", 48)});
  EXPECT_EQ(profileChanges(), 0u) << "not inside the store's notification";
  rig.run(0.05);
  EXPECT_EQ(seenProfiles(), std::vector<std::string>{"mine"});
  ASSERT_EQ(rig.switcher->configuredProfiles().size(), 1u);
  EXPECT_EQ(rig.switcher->configuredProfiles()[0].modifiers, 0x80000u);

  // Switching the profiles' feature off falls back to the built-in profile.
  rig.preferences.set(SettingsKey::featureEnabled("hotkeys"), PreferenceValue(false));
  rig.run(0.05);
  EXPECT_EQ(seenProfiles(), (std::vector<std::string>{"mine", "primary"}));
}

TEST_F(SettingsWatchSimTest, AChangeFromAnotherThreadRunsOnTheMainLoop) {
  std::thread writer(
      [this] { rig.preferences.set(SettingsKey::switcherProfiles, Array{definition("elsewhere", "control", 48)}); });
  writer.join();
  EXPECT_EQ(profileChanges(), 0u);
  rig.run(0.05);
  EXPECT_EQ(seenProfiles(), std::vector<std::string>{"elsewhere"});
}

TEST_F(SettingsWatchSimTest, OtherKeysLeaveProfilesAloneAndTheMenuSwitchIsPassedOn) {
  rig.preferences.set(SettingsKey::sidebarWidth, PreferenceValue(std::string("wide")));
  rig.preferences.set(SettingsKey::featureEnabled("window-actions"), PreferenceValue(false));
  rig.run(0.05);
  EXPECT_EQ(profileChanges(), 0u);
  EXPECT_TRUE(menuSwitcher.empty());

  rig.preferences.set(SettingsKey::featureEnabled("menu-switcher"), PreferenceValue(false));
  rig.run(0.05);
  rig.preferences.remove(SettingsKey::featureEnabled("menu-switcher"));
  rig.run(0.05);
  EXPECT_EQ(menuSwitcher, (std::vector<bool>{false, true}));
  EXPECT_EQ(profileChanges(), 0u);
}

TEST_F(SettingsWatchSimTest, NothingRunsOnceTheWatchIsGone) {
  rig.preferences.set(SettingsKey::switcherProfiles, Array{definition("late", "option", 48)});
  rig.program().settingsWatch.reset();  // the change is already posted
  rig.preferences.set(SettingsKey::featureEnabled("menu-switcher"), PreferenceValue(false));
  rig.run(0.05);
  EXPECT_EQ(profileChanges(), 0u);
  EXPECT_TRUE(menuSwitcher.empty());
}

TEST(SettingsWatchKeysTest, OnlyTheStoredListAndTheHotkeysSwitchChangeProfiles) {
  EXPECT_TRUE(SettingsWatch::changesProfiles("switcherProfiles"));
  EXPECT_TRUE(SettingsWatch::changesProfiles("plugin.hotkeys.enabled"));
  EXPECT_FALSE(SettingsWatch::changesProfiles("plugin.search.enabled"));
  EXPECT_FALSE(SettingsWatch::changesProfiles("hotkeys.includeAccessoryApps"));
}

}  // namespace
}  // namespace velkor::testing
