// Profile and feature changes while the program runs: a new stored profile
// list reaches the controller and its profiles hook (where the program grabs
// the new shortcuts) on the main loop, whatever thread wrote it; the
// "menu-switcher" switch reaches the status menu; a gone watch does nothing.
#include <thread>

#include "AppRigSupport.h"
#include "app/SettingsWatch.h"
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
  SettingsWatchSimTest() : rig(twoDesktopScenario(), {"hotkeys", "menu-switcher", "window-actions"}) {
    rig.switcher->onProfilesChanged = [this] {
      ++profileChanges;
      std::string ids;
      for (const auto& p : rig.switcher->configuredProfiles()) ids += (ids.empty() ? "" : ",") + p.id;
      seenProfiles.push_back(ids);
    };
    watch = std::make_unique<SettingsWatch>(rig.preferences, rig.loop, rig.switcher,
                                            [this](bool enabled) { menuSwitcher.push_back(enabled); });
  }

  AppRig rig;
  int profileChanges = 0;
  std::vector<std::string> seenProfiles;
  std::vector<bool> menuSwitcher;
  std::unique_ptr<SettingsWatch> watch;
};

TEST_F(SettingsWatchSimTest, ANewProfileListReachesTheControllerAndItsHookOnTheMainLoop) {
  ASSERT_EQ(rig.switcher->configuredProfiles().size(), 1u);
  ASSERT_EQ(rig.switcher->configuredProfiles()[0].id, "primary");
  rig.preferences.set(SettingsKey::switcherProfiles, Array{definition("mine", "option", 48)});
  EXPECT_EQ(profileChanges, 0) << "not inside the store's notification";
  rig.run(0.05);
  EXPECT_EQ(seenProfiles, std::vector<std::string>{"mine"});
  ASSERT_EQ(rig.switcher->configuredProfiles().size(), 1u);
  EXPECT_EQ(rig.switcher->configuredProfiles()[0].modifiers, 0x80000u);

  // Switching the profiles' feature off falls back to the built-in profile.
  rig.preferences.set(SettingsKey::featureEnabled("hotkeys"), PreferenceValue(false));
  rig.run(0.05);
  EXPECT_EQ(seenProfiles, (std::vector<std::string>{"mine", "primary"}));
}

TEST_F(SettingsWatchSimTest, AChangeFromAnotherThreadRunsOnTheMainLoop) {
  std::thread writer(
      [this] { rig.preferences.set(SettingsKey::switcherProfiles, Array{definition("elsewhere", "control", 48)}); });
  writer.join();
  EXPECT_EQ(profileChanges, 0);
  rig.run(0.05);
  EXPECT_EQ(seenProfiles, std::vector<std::string>{"elsewhere"});
}

TEST_F(SettingsWatchSimTest, OtherKeysLeaveProfilesAloneAndTheMenuSwitchIsPassedOn) {
  rig.preferences.set(SettingsKey::sidebarWidth, PreferenceValue(std::string("wide")));
  rig.preferences.set(SettingsKey::featureEnabled("window-actions"), PreferenceValue(false));
  rig.run(0.05);
  EXPECT_EQ(profileChanges, 0);
  EXPECT_TRUE(menuSwitcher.empty());

  rig.preferences.set(SettingsKey::featureEnabled("menu-switcher"), PreferenceValue(false));
  rig.run(0.05);
  rig.preferences.remove(SettingsKey::featureEnabled("menu-switcher"));
  rig.run(0.05);
  EXPECT_EQ(menuSwitcher, (std::vector<bool>{false, true}));
  EXPECT_EQ(profileChanges, 0);
}

TEST_F(SettingsWatchSimTest, NothingRunsOnceTheWatchIsGone) {
  rig.preferences.set(SettingsKey::switcherProfiles, Array{definition("late", "option", 48)});
  watch.reset();  // the change is already posted
  rig.preferences.set(SettingsKey::featureEnabled("menu-switcher"), PreferenceValue(false));
  rig.run(0.05);
  EXPECT_EQ(profileChanges, 0);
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
