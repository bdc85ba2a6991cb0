/*
 * Checks how SwitcherSettings turns stored preferences, plugin settings and the current session
 * into single answers. The tests change those three sources and then ask again, which shows which
 * source wins and what a feature that is not loaded hides. Profiles need one more step: after
 * changing their sources, the tests call refreshProfiles before reading them. The last tests
 * follow the stored profile list through load, edit and save, including entries that cannot be
 * used.
 */
#include "settings/SwitcherSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/sim/MemoryPreferences.h"
#include "settings/SettingsFakes.h"

namespace velkor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Dict = PreferenceValue::Dictionary;
using Array = PreferenceValue::Array;

class SwitcherSettingsTest : public ::testing::Test {
 protected:
  MemoryPreferences prefs;
  test::MapPluginSettings plugins;
  FakeSession session;
  // Must stay below the three members it is built from, since members are initialised in the order
  // of their declaration. It sees later changes to them, which is what lets a test alter a source
  // and query again.
  SwitcherSettings settings{prefs, plugins, session};

  // Gives a definition that is valid alone. Modifier and key make up the shortcut, so calls with
  // the same pair clash even under different ids.
  static Dict definition(const std::string& id, const std::string& modifier, int64_t key) {
    return {{"id", id}, {"modifiers", Array{modifier}}, {"keyCode", key}, {"layout", "default"}};
  }
  // Keeps the configured order, so ElementsAre checks the order of the profiles too.
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& p : settings.configuredProfiles()) out.push_back(p.id);
    return out;
  }
};

// A feature is on when its plugin is loaded and its switch is not exactly the Boolean false. A
// switch of another type is ignored, so neither "false" nor 0 turns it off.
TEST_F(SwitcherSettingsTest, FeatureAndActionSwitches) {
  prefs.set("plugin.layouts.enabled", true);
  EXPECT_FALSE(settings.featureEnabled("layouts"));  // not loaded
  plugins.load("layouts");
  EXPECT_TRUE(settings.featureEnabled("layouts"));
  prefs.set("plugin.layouts.enabled", false);
  EXPECT_FALSE(settings.featureEnabled("layouts"));
  prefs.set("plugin.layouts.enabled", "false");  // not a Boolean: enabled
  EXPECT_TRUE(settings.featureEnabled("layouts"));
  prefs.set("plugin.layouts.enabled", 0);
  EXPECT_TRUE(settings.featureEnabled("layouts"));

  // Actions have no loading step and are on until switched off. The id goes into the preference
  // key as it is, dot included.
  EXPECT_TRUE(settings.actionEnabled("anything.js"));
  prefs.set("plugin.action.anything.js.enabled", false);
  EXPECT_FALSE(settings.actionEnabled("anything.js"));
}

// Gate, then user default, then plugin value, then built-in; a wrong type falls through.
TEST_F(SwitcherSettingsTest, LookupOrder) {
  // An empty optional means that nothing is stored at that level. That differs from a stored value
  // of the wrong type, which is there but is passed over.
  struct Case {
    const char* name;
    const char* key;
    const char* feature;
    bool loaded;
    std::optional<bool> enabledSwitch;
    std::optional<PreferenceValue> user;
    std::optional<PreferenceValue> plugin;  // under the key's plugin setting
    const char* pluginSetting;
    std::optional<PreferenceValue> expected;
  };
  const char* accessory = "hotkeys.includeAccessoryApps";
  // A closed gate gives the built-in value and not an empty one: the icon size is 114 although the
  // user stored 96 and the plugin offers 140. Not every key has a plugin level:
  // "search.typeToSearch" stays false with a plugin value of true. A list is accepted only if all
  // its elements are strings.
  const Case cases[] = {
      {"feature not loaded", accessory, "hotkeys", false, std::nullopt, true, true, "includeAccessoryApps", false},
      {"feature switched off", accessory, "hotkeys", true, false, true, true, "includeAccessoryApps", false},
      {"user false beats plugin true", accessory, "hotkeys", true, std::nullopt, false, true, "includeAccessoryApps",
       false},
      {"user true", accessory, "hotkeys", true, true, true, std::nullopt, "includeAccessoryApps", true},
      {"plugin when user absent", accessory, "hotkeys", true, std::nullopt, std::nullopt, true, "includeAccessoryApps",
       true},
      {"wrong user type falls to plugin", accessory, "hotkeys", true, std::nullopt, 1, true, "includeAccessoryApps",
       true},
      {"wrong plugin type falls to built-in", accessory, "hotkeys", true, std::nullopt, std::nullopt, "yes",
       "includeAccessoryApps", false},
      {"number user", "appearance.iconSize", "appearance", true, std::nullopt, 96, 140, "iconSize", 96},
      {"number plugin", "appearance.iconSize", "appearance", true, std::nullopt, std::nullopt, 140.0, "iconSize",
       140.0},
      {"Boolean is no number", "appearance.iconSize", "appearance", true, std::nullopt, true, std::nullopt, "iconSize",
       114.0},
      {"number built-in when off", "appearance.iconSize", "appearance", true, false, 96, 140, "iconSize", 114.0},
      {"string user", "appearance.theme", "appearance", true, std::nullopt, "light", "system", "theme", "light"},
      {"string plugin", "appearance.theme", "appearance", true, std::nullopt, std::nullopt, "system", "theme",
       "system"},
      {"string built-in", "appearance.theme", "appearance", true, std::nullopt, std::nullopt, std::nullopt, "theme",
       "dark"},
      {"gate without plugin fallback", "search.typeToSearch", "search", true, std::nullopt, std::nullopt, true,
       "typeToSearch", false},
      {"gated user value", "search.typeToSearch", "search", true, std::nullopt, true, std::nullopt, "typeToSearch",
       true},
      {"list user", "plugin.favorites.pinned", "favorites", true, std::nullopt, Array{"com.a"}, Array{"com.b"},
       "pinned", Array{"com.a"}},
      {"list with a number falls to plugin", "plugin.favorites.pinned", "favorites", true, std::nullopt,
       Array{"com.a", 1}, Array{"com.b"}, "pinned", Array{"com.b"}},
      {"list built-in", "plugin.favorites.pinned", "favorites", true, std::nullopt, std::nullopt, std::nullopt,
       "pinned", Array{}},
  };
  for (const auto& c : cases) {
    // Fresh objects for each case, since a value left behind by an earlier row would change the
    // outcome of a later one.
    MemoryPreferences p;
    test::MapPluginSettings plug;
    FakeSession s;
    SwitcherSettings q(p, plug, s);
    if (c.loaded) {
      Dict d;
      // The plugin holds its value under the short name, such as "iconSize", while the user's
      // value sits under the full "appearance.iconSize".
      if (c.plugin) d.emplace(c.pluginSetting, *c.plugin);
      plug.load(c.feature, d);
    }
    if (c.enabledSwitch) p.set(std::string("plugin.") + c.feature + ".enabled", *c.enabledSwitch);
    if (c.user) p.set(c.key, *c.user);
    EXPECT_EQ(q.value(c.key), c.expected) << c.name;
  }
}

TEST_F(SwitcherSettingsTest, AccessoryAppsAndAppFilters) {
  prefs.set("hotkeys.includeAccessoryApps", true);
  // The user's true has no effect while "hotkeys" is not loaded.
  EXPECT_FALSE(settings.includeAccessoryApps());
  plugins.load("hotkeys", {{"includeAccessoryApps", true}});
  prefs.set("hotkeys.includeAccessoryApps", false);
  // A stored false is a decision and beats the plugin's true. Only removing the preference lets
  // the plugin value through.
  EXPECT_FALSE(settings.includeAccessoryApps());
  prefs.remove("hotkeys.includeAccessoryApps");
  EXPECT_TRUE(settings.includeAccessoryApps());

  prefs.set("plugin.favorites.pinned", Array{"com.a"});
  EXPECT_EQ(settings.appFilters(), AppFilters{});
  plugins.load("favorites", {{"pinned", Array{"com.p"}}, {"excluded", Array{"com.e"}}});
  // The two lists are looked up separately, so "pinned" can come from the user while "excluded"
  // comes from the plugin.
  EXPECT_EQ(settings.appFilters(), (AppFilters{{"com.a"}, {"com.e"}}));
}

TEST_F(SwitcherSettingsTest, ExcludedWindowTitlesAreCleaned) {
  Array titles;
  // Makes 150 entries, of which the 20 multiples of 5 below 100 are blank and the others are
  // padded with spaces that cleaning must trim.
  for (int i = 0; i < 150; ++i)
    titles.emplace_back(i % 5 == 0 && i < 100 ? std::string("  ") : " t" + std::to_string(i) + " ");
  // Placed ahead of "t1", so it would be at the front of the result if a title of 300 characters
  // were kept, even in shortened form.
  titles.insert(titles.begin() + 1, std::string(300, 'x'));
  prefs.set("plugin.favorites.excludedWindowTitles", titles);
  EXPECT_THAT(settings.excludedWindowTitles(), IsEmpty());  // feature off
  plugins.load("favorites", {{"excludedWindowTitles", Array{"plugin"}}});
  auto cleaned = settings.excludedWindowTitles();
  // The limit of 100 counts cleaned titles. Indexes 0 to 119 are 120 entries, less 20 blanks,
  // which ends at "t119". Cutting the raw list at 100 first would have left only 79.
  ASSERT_EQ(cleaned.size(), 100u);
  EXPECT_EQ(cleaned.front(), "t1");
  EXPECT_EQ(cleaned.back(), "t119");  // 20 blanks among the first 100, none after
  prefs.remove("plugin.favorites.excludedWindowTitles");
  EXPECT_THAT(settings.excludedWindowTitles(), ElementsAre("plugin"));
}

// The letters belong to two features, "g" and "r" to groups and the rest to window actions, and
// each set disappears with its own feature.
TEST_F(SwitcherSettingsTest, BuiltInActionLetters) {
  EXPECT_EQ(settings.builtInShortcutAction("w"), std::nullopt);
  plugins.load("groups");
  EXPECT_EQ(settings.builtInShortcutAction("w"), std::nullopt);  // window actions off
  EXPECT_EQ(settings.builtInShortcutAction("g"), "Save group");
  EXPECT_EQ(settings.builtInShortcutAction("r"), "Restore group");
  prefs.set("plugin.groups.enabled", false);
  EXPECT_EQ(settings.builtInShortcutAction("g"), std::nullopt);
  plugins.load("window-actions");
  const std::pair<const char*, const char*> letters[] = {{"w", "Close window"},     {"m", "Minimize or restore"},
                                                         {"h", "Hide or show app"}, {"q", "Quit app"},
                                                         {"f", "Full screen"},      {"z", "Zoom window"}};
  for (auto [letter, title] : letters) EXPECT_EQ(settings.builtInShortcutAction(letter), title) << letter;
  // Letters are compared exactly, so a caller has to pass lower case.
  EXPECT_EQ(settings.builtInShortcutAction("W"), std::nullopt);
  EXPECT_EQ(settings.builtInShortcutAction("x"), std::nullopt);
}

TEST_F(SwitcherSettingsTest, LayoutQueries) {
  session.layoutOverride = "grid";  // left over from an earlier session
  // The override counts only while the session is active. Here it is ignored, and the built-in
  // layout is the answer.
  EXPECT_EQ(settings.selectedLayout(), "apps");
  EXPECT_FALSE(settings.windowListLayout());
  prefs.set("switcherLayout", "sidebar");
  EXPECT_FALSE(settings.windowListLayout());  // "layouts" off
  plugins.load("layouts");
  // "sidebar" counts as a window list but not as a grid, so the two queries are not
  // interchangeable.
  EXPECT_TRUE(settings.windowListLayout());
  EXPECT_FALSE(settings.windowGridLayout());
  session.isActive = true;
  // In an active session the override goes before the stored "sidebar".
  EXPECT_EQ(settings.selectedLayout(), "grid");
  EXPECT_TRUE(settings.windowGridLayout());

  SwitcherProfile appsOnly;
  appsOnly.layout = "appsOnly";
  appsOnly.sortRecentWindows = true;
  session.profile = appsOnly;
  session.layoutOverride = "apps";
  EXPECT_EQ(settings.selectedLayout(), "apps");
  // selectedLayout answers plain "apps" here, so this query is the one that reveals the profile's
  // "appsOnly" layout.
  EXPECT_TRUE(settings.appsOnlyLayout());
  EXPECT_FALSE(settings.sessionUsesWindowRecency());  // applications layout
  session.isActive = false;
  // The profile is still set; the end of the session alone turns the answer off.
  EXPECT_FALSE(settings.appsOnlyLayout());
}

// Excluded titles, an app scope other than "all" and a window filter other than "all" each suffice
// for filtering. The test resets one before setting the next, so that no condition hides behind
// another.
TEST_F(SwitcherSettingsTest, SessionWindowFilteringAndRecency) {
  EXPECT_FALSE(settings.sessionUsesWindowFiltering());
  session.excludedTitles = {"x"};
  EXPECT_TRUE(settings.sessionUsesWindowFiltering());
  session.excludedTitles.clear();
  SwitcherProfile p;
  p.appScope = "frontmost";
  session.profile = p;
  EXPECT_TRUE(settings.sessionUsesWindowFiltering());
  p.appScope = "all";
  p.windowFilter = "visible";
  session.profile = p;
  EXPECT_TRUE(settings.sessionUsesWindowFiltering());

  p.sortRecentWindows = true;
  session.profile = p;
  // Recency needs a window layout as well as the profile's switch. The session is not active, so
  // the layout comes from the preference, which is honoured only with "layouts" loaded.
  plugins.load("layouts");
  prefs.set("switcherLayout", "windows");
  EXPECT_TRUE(settings.sessionUsesWindowRecency());
  p.sortRecentWindows = false;
  session.profile = p;
  EXPECT_FALSE(settings.sessionUsesWindowRecency());
}

TEST_F(SwitcherSettingsTest, SidebarWidth) {
  EXPECT_EQ(settings.sidebarPreferredWidth(), 320);
  prefs.set("sidebarWidth", "compact");
  EXPECT_EQ(settings.sidebarPreferredWidth(), 260);
  prefs.set("sidebarWidth", "wide");
  EXPECT_EQ(settings.sidebarPreferredWidth(), 420);
  prefs.set("sidebarWidth", "huge");
  // An unknown name gives the same width as no setting at all.
  EXPECT_EQ(settings.sidebarPreferredWidth(), 320);
}

TEST_F(SwitcherSettingsTest, RefreshProfilesSources) {
  int trackpadConfigured = 0;
  // Counts the calls to show that every refresh makes one, whichever source supplied the profiles.
  // The four refreshes below end at 4.
  settings.setConfigureTrackpadInput([&] { ++trackpadConfigured; });
  EXPECT_THAT(ids(), ElementsAre("primary"));  // before any refresh

  const Array stored = {PreferenceValue(definition("mine", "option", 48))};
  prefs.set("switcherProfiles", stored);
  settings.refreshProfiles();  // "hotkeys" not loaded: stored list ignored
  EXPECT_THAT(ids(), ElementsAre("primary"));
  // Ignoring the list must not erase it, because it takes effect as soon as the feature is loaded.
  EXPECT_EQ(prefs.get("switcherProfiles"), PreferenceValue(stored));
  EXPECT_EQ(trackpadConfigured, 1);

  // The secondary modifier has no effect while a usable list is stored. It shows only further
  // down, when the list is rejected and the built-in profiles return.
  plugins.load("hotkeys", {{"secondaryModifier", "option"}});
  settings.refreshProfiles();
  EXPECT_THAT(ids(), ElementsAre("mine"));
  EXPECT_EQ(settings.profileError(), std::nullopt);

  prefs.set("switcherProfiles", Array{PreferenceValue(definition("mine", "option", 48)), "junk"});
  settings.refreshProfiles();
  // One element that is not a dictionary disqualifies the whole list, so even "mine" is gone. A
  // dictionary that merely fails a check would be dropped by itself.
  EXPECT_THAT(ids(), ElementsAre("primary", "secondary"));

  prefs.set("plugin.hotkeys.enabled", false);
  settings.refreshProfiles();
  // Switching the feature off hides the plugin's settings as well as the stored list, so the
  // secondary profile goes too.
  EXPECT_THAT(ids(), ElementsAre("primary"));
  EXPECT_EQ(settings.configuredProfiles()[0].modifiers, 0x100000u);
  EXPECT_EQ(trackpadConfigured, 4);
}

TEST_F(SwitcherSettingsTest, RefreshProfilesJoinsErrors) {
  plugins.load("hotkeys");
  prefs.set("switcherProfiles",
            Array{PreferenceValue(definition("a", "command", 48)), PreferenceValue(definition("b", "command", 48))});
  settings.refreshProfiles();
  // A list of dictionaries is still the source when all of them are refused. The primary profile
  // does not step in, and the error text is what explains the empty result.
  EXPECT_THAT(settings.configuredProfiles(), IsEmpty());
  EXPECT_EQ(settings.profileError(),
            "Profile a has a duplicate id or shortcut; Profile b has a duplicate id or shortcut");
  prefs.remove("switcherProfiles");
  settings.refreshProfiles();
  EXPECT_THAT(ids(), ElementsAre("primary"));
  // A refresh replaces the earlier error, so fixing the preference clears the message.
  EXPECT_EQ(settings.profileError(), std::nullopt);
}

// Saving from the configured profiles must not erase stored entries that did not parse.
TEST_F(SwitcherSettingsTest, SavingKeepsStoredEntriesThatDidNotParse) {
  plugins.load("hotkeys");
  Dict future = definition("future", "command", 48);
  future.insert_or_assign("layout", "carousel");  // a layout this version does not know
  const Dict good = definition("good", "option", 48);
  // Valid on its own, but it shares control and 48 with the next one, so neither becomes a
  // profile.
  const Dict clashA = definition("x", "control", 48);
  const Dict clashB = definition("y", "control", 48);
  prefs.set("switcherProfiles",
            Array{PreferenceValue(future), PreferenceValue(good), PreferenceValue(clashA), PreferenceValue(clashB)});
  settings.refreshProfiles();
  ASSERT_THAT(ids(), ElementsAre("good"));

  auto loaded = settings.profileStore().load();
  ASSERT_TRUE(loaded);
  // Holds the stored dictionaries unchanged and in their stored order. Entries lost to a clash are
  // included along with those that failed a check.
  EXPECT_EQ(loaded->unparsed, (std::vector<Dict>{future, clashA, clashB}));

  // The editor changes the one visible profile and saves the list it knows.
  SwitcherProfile edited = settings.configuredProfiles()[0];
  edited.layout = "grid";
  auto saved = settings.profileStore().save({SwitcherProfiles::definition(edited)});
  ASSERT_TRUE(saved.ok());
  // The given definitions come first and the kept entries follow in their old order, so "good"
  // moves from second place to first.
  EXPECT_EQ(prefs.get("switcherProfiles"),
            PreferenceValue(Array{PreferenceValue(SwitcherProfiles::definition(edited)), PreferenceValue(future),
                                  PreferenceValue(clashA), PreferenceValue(clashB)}));
  settings.refreshProfiles();
  ASSERT_THAT(ids(), ElementsAre("good"));
  EXPECT_EQ(settings.configuredProfiles()[0].layout, "grid");

  // A new profile that a kept entry would knock out is refused, and nothing is written.
  const auto before = prefs.get("switcherProfiles");
  // Shift and 49 are free, but a kept entry already has the id "x", so the new profile would be
  // dropped the next time the list is parsed.
  auto refused = settings.profileStore().save({SwitcherProfiles::definition(edited), definition("x", "shift", 49)});
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), ::testing::Contains("Profile x has a duplicate id or shortcut"));
  EXPECT_EQ(prefs.get("switcherProfiles"), before);

  settings.profileStore().reset();
  // Reset removes the preference itself, kept entries included, and does not leave an empty list
  // behind.
  EXPECT_EQ(prefs.get("switcherProfiles"), std::nullopt);
}

TEST_F(SwitcherSettingsTest, SavingOverAnUnusableListWritesOnlyTheDefinitions) {
  // A list with a non-dictionary is not a profile list at all; it was never
  // shown, and keeping it would make the save have no effect.
  prefs.set("switcherProfiles", Array{"junk"});
  // No plugin is loaded in this test, so saving does not depend on the "hotkeys" feature being on.
  auto saved = settings.profileStore().save({definition("a", "command", 48)});
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(prefs.get("switcherProfiles"), PreferenceValue(Array{PreferenceValue(definition("a", "command", 48))}));
}

}  // namespace
}  // namespace velkor
