/*
 * Sends messages and fake controls to SettingsChangeHandlers and checks two results: what the
 * in-memory preference store holds afterwards, and which calls reached the rest of the program, in
 * order. User clicks go in through perform, and changes written by another program go in through
 * storedValueChanged. The tests and the handlers share one store, plugin map and session, so a
 * test arranges a situation by changing those directly before it sends a message. The call log
 * keeps growing until it is cleared, so a test that checks several steps empties it between them.
 */
#include "settings/SettingsChangeHandlers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/sim/MemoryPreferences.h"
#include "settings/SettingsFakes.h"

namespace velkor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Methods that tell the program to do something append their name, with any argument, to the log.
// Methods that only ask something answer from the public fields and leave no entry, so an expected
// list names commands and not the questions a handler asked on the way.
class RecordingNeighbours : public SettingsNeighbours {
 public:
  // Kept in call order, and the tests compare order as well as content. A handler that does the
  // same work in another sequence fails.
  std::vector<std::string> calls;
  bool sidebarVisible = false;
  bool displayFilteredRestarted = false;
  std::optional<std::string> notice;
  // Differs from frontID on purpose: when an ID turns up in the log, "2" shows that it came from
  // the switcher's screen and "3" that it came from the frontmost window's display.
  std::optional<std::string> screenID = "2";
  std::optional<std::string> frontID = "3";
  // Not owned. A test that needs the control points this at a local variable, and elsewhere it
  // stays null, so turning remembering off also has to work with no such control on screen.
  SettingControl* persistControl = nullptr;
  // Matched exactly, including case: "option" is known and "Option" is not, which the
  // RepresentedStrings test relies on.
  std::set<std::string> fastSearchModifiers = {"fn", "option", "leftCommand"};

  // Gives an absent ID a visible form, so a call that clears a display logs as
  // "setMultiDisplayPrimaryID(none)" and can be told from a call that was not made.
  static std::string text(const std::optional<std::string>& v) { return v ? *v : "none"; }

  void render() override { calls.push_back("render"); }
  void repositionVisiblePanels() override { calls.push_back("repositionVisiblePanels"); }
  void cancelScheduledExpansion() override { calls.push_back("cancelScheduledExpansion"); }
  void scheduleExpansion() override { calls.push_back("scheduleExpansion"); }
  void setMultiDisplayPrimaryID(std::optional<std::string> id) override {
    calls.push_back("setMultiDisplayPrimaryID(" + text(id) + ")");
  }
  void setSessionFrontWindowDisplayID(std::optional<std::string> id) override {
    calls.push_back("setSessionFrontWindowDisplayID(" + text(id) + ")");
  }
  std::optional<std::string> frontmostFrontWindowDisplayID() override { return frontID; }
  std::optional<std::string> switcherScreenDisplayID() override { return screenID; }
  // Both a command and a question, so it logs and answers. True means that the session was
  // restarted and draws itself, and the handler then must not ask for another drawing.
  bool refreshDisplayFilteredSessionIfNeeded() override {
    calls.push_back("refreshDisplayFilteredSessionIfNeeded");
    return displayFilteredRestarted;
  }
  std::optional<std::string> currentNotice() override { return notice; }
  void renderNoticeOne(const std::string& n) override { calls.push_back("renderNoticeOne(" + n + ")"); }
  void renderMirrors(const std::string& n) override { calls.push_back("renderMirrors(" + n + ")"); }
  bool sidebarPanelVisible() override { return sidebarVisible; }
  void raiseSidebarGeneration() override { calls.push_back("raiseSidebarGeneration"); }
  void forgetSidebarLastRefresh() override { calls.push_back("forgetSidebarLastRefresh"); }
  void clearSidebarHandles() override { calls.push_back("clearSidebarHandles"); }
  void clearSidebarPreviewCache() override { calls.push_back("clearSidebarPreviewCache"); }
  void showEmptySidebarRows() override { calls.push_back("showEmptySidebarRows"); }
  void clearSidebarPreviews() override { calls.push_back("clearSidebarPreviews"); }
  void setSidebarLargePreviews(bool large) override {
    calls.push_back(std::string("setSidebarLargePreviews(") + (large ? "true" : "false") + ")");
  }
  void setSidebarPreferredWidth(double width) override {
    // The cast drops any fraction so that the log reads "260" and not "260.000000". A width of
    // 260.9 would log as 260 too, so these entries check whole points only.
    calls.push_back("setSidebarPreferredWidth(" + std::to_string(static_cast<int>(width)) + ")");
  }
  void showSidebar() override { calls.push_back("showSidebar"); }
  void refreshSidebar() override { calls.push_back("refreshSidebar"); }
  void configureSidebar() override { calls.push_back("configureSidebar"); }
  void reorderSidebarRows() override { calls.push_back("reorderSidebarRows"); }
  void refreshSidebarSettings() override { calls.push_back("refreshSidebarSettings"); }
  void renewSearchPersistenceGeneration() override { calls.push_back("renewSearchPersistenceGeneration"); }
  void clearSearchChoices() override { calls.push_back("clearSearchChoices"); }
  SettingControl* persistSearchControl() override { return persistControl; }
  bool fastSearchModifierKnown(const std::string& name) override { return fastSearchModifiers.count(name) > 0; }
  void refreshFeatureControls() override { calls.push_back("refreshFeatureControls"); }
  void refreshPluginSettings() override { calls.push_back("refreshPluginSettings"); }
  void setAutomaticUpdateChecks(bool enabled) override {
    calls.push_back(std::string("setAutomaticUpdateChecks(") + (enabled ? "true" : "false") + ")");
  }
};

// GoogleTest builds a new fixture for each test, so preferences, loaded plugins and logged calls
// do not carry over from one test to the next. Within one test they do.
class SettingsChangeHandlersTest : public ::testing::Test {
 protected:
  // Members are constructed in the order they are declared. The store, plugins and session have to
  // stay above settings, and settings and neighbours above handlers, because each later object is
  // built from the earlier ones.
  MemoryPreferences prefs;
  test::MapPluginSettings plugins;
  FakeSession session;
  SwitcherSettings settings{prefs, plugins, session};
  RecordingNeighbours neighbours;
  SettingsChangeHandlers handlers{settings, neighbours};

  // Without this call, or a plugins.load of its own, a test runs with these features off, and the
  // gated handlers then write nothing.
  void loadAllFeatures() {
    for (const char* id : {"hotkeys", "appearance", "display", "search", "fast-search", "window-actions", "layouts"})
      plugins.load(id);
  }
  // True means that the message is known, not that anything was stored: a gated handler that does
  // nothing still passes here. A failed ASSERT leaves only this helper, so the calling test goes
  // on with its next statement.
  void perform(const std::string& message, SettingControl& control) {
    ASSERT_TRUE(handlers.perform(message, control)) << message;
  }
  // Passing nullopt gives a selected entry that carries no value, such as "plugin default". That
  // differs from noSelection, where no entry is selected, and many handlers treat the two
  // differently: the first removes the stored value and the second leaves it alone.
  static PlainSettingControl item(std::optional<PreferenceValue> represented) {
    return PlainSettingControl::popUpWith(SettingItem{std::move(represented)});
  }
  static PlainSettingControl noSelection() { return PlainSettingControl::popUpWith(std::nullopt); }
};

// The comparison is exact in both directions, so adding or removing a handler means changing this
// list as well.
TEST_F(SettingsChangeHandlersTest, EveryActionMessageReachesItsHandler) {
  const std::set<std::string> expected = {"changeLayout:",
                                          "changeLabels:",
                                          "changePersistent:",
                                          "changeDirectSearch:",
                                          "changeLearnSearch:",
                                          "changePersistSearch:",
                                          "changeAutomaticUpdates:",
                                          "changeDisplay:",
                                          "changeAccessoryApps:",
                                          "changeExpansionDelay:",
                                          "changeIconSize:",
                                          "changeTrayPreviewSize:",
                                          "changeAutoSizeGrid:",
                                          "changeSwitcherTheme:",
                                          "changePanelPosition:",
                                          "changeMoveToSwitcherDisplay:",
                                          "changeKeepOpenAfterClose:",
                                          "changePostCloseSelection:",
                                          "changePostMinimizeSelection:",
                                          "changePostQuitSelection:",
                                          "changePostZoomSelection:",
                                          "changeFastSearchEnabled:",
                                          "changeFastSearchModifier:",
                                          "changeFastSearchProfile:",
                                          "changeSidebarMode:",
                                          "changeSidebarFilter:",
                                          "changeSidebarOrder:",
                                          "changeSidebarWindowOrder:",
                                          "changeSidebarEdge:",
                                          "changeSidebarWidth:",
                                          "changeSidebarPreviews:",
                                          "changeSidebarLargePreviews:"};
  // Turning the messages into a set drops their order and any repeats, so neither is checked here.
  auto messages = handlers.actionMessages();
  EXPECT_EQ(std::set<std::string>(messages.begin(), messages.end()), expected);
  auto control = PlainSettingControl::checkbox(ControlState::on);
  // The colon is part of the message. The same name without it has to be refused, just like a name
  // that has no handler.
  EXPECT_FALSE(handlers.perform("changeLayout", control));
  EXPECT_FALSE(handlers.perform("changeLogin:", control));
}

// Plain switches store the boolean of their box. "changePersistSearch:" is not in the table
// because what it stores also depends on other settings; PersistenceNeedsRememberingAndSearch
// covers it.
TEST_F(SettingsChangeHandlersTest, CheckboxesStoreOnAndCountMixedAsOff) {
  loadAllFeatures();
  const std::pair<const char*, const char*> cases[] = {
      {"changeLabels:", "showAppLabels"},
      {"changePersistent:", "persistentSwitcher"},
      {"changeDirectSearch:", "search.typeToSearch"},
      {"changeLearnSearch:", "search.rememberChoices"},
      {"changeAccessoryApps:", "hotkeys.includeAccessoryApps"},
      {"changeAutoSizeGrid:", "appearance.autoSizeGrid"},
      {"changeKeepOpenAfterClose:", "windowActions.keepOpenAfterClose"},
      {"changeFastSearchEnabled:", "fastSearch.enabled"},
      {"changeSidebarPreviews:", "sidebarPreviews"},
      {"changeSidebarLargePreviews:", "sidebarLargePreviews"},
  };
  // The on click comes first so that the mixed one has a stored true to replace. The result must
  // be an explicit false; removing the key would fail the second comparison.
  for (auto [message, key] : cases) {
    auto on = PlainSettingControl::checkbox(ControlState::on);
    perform(message, on);
    EXPECT_EQ(prefs.get(key), PreferenceValue(true)) << message;
    auto mixed = PlainSettingControl::checkbox(ControlState::mixed);
    perform(message, mixed);
    EXPECT_EQ(prefs.get(key), PreferenceValue(false)) << message;
  }
}

// A feature can be off in two ways, and both occur here: most plugins are simply not loaded, while
// "fast-search" and "search" are loaded and then switched off by their preference.
TEST_F(SettingsChangeHandlersTest, GatedHandlersDoNothingWhileTheirFeatureIsOff) {
  struct Case {
    const char* message;
    PlainSettingControl control;
  };
  // The controls carry choices that would change the store if the feature were on, so an unchanged
  // store shows that the gate held and not that the input was refused.
  std::vector<Case> cases = {
      {"changeAccessoryApps:", PlainSettingControl::checkbox(ControlState::on)},
      {"changeExpansionDelay:", item(0.5)},
      {"changeIconSize:", item(96)},
      {"changeTrayPreviewSize:", item("large")},
      {"changeAutoSizeGrid:", PlainSettingControl::checkbox(ControlState::on)},
      {"changeSwitcherTheme:", item("light")},
      {"changePanelPosition:", item("top")},
      {"changeMoveToSwitcherDisplay:", item(1)},
      {"changeKeepOpenAfterClose:", PlainSettingControl::checkbox(ControlState::on)},
      {"changePostCloseSelection:", item("first")},
      {"changePostMinimizeSelection:", item("retain")},
      {"changePostQuitSelection:", item("last")},
      {"changePostZoomSelection:", item("retain")},
      {"changeFastSearchEnabled:", PlainSettingControl::checkbox(ControlState::on)},
      {"changeFastSearchModifier:", item("option")},
      {"changeFastSearchProfile:", noSelection()},
  };
  // An open session and a visible sidebar are the state in which handlers ask for the most
  // redrawing. With both closed, an empty log would prove little.
  session.isActive = true;
  neighbours.sidebarVisible = true;
  // "changeFastSearchProfile:" with nothing selected removes this key when its feature is on. A
  // value has to be there beforehand, or a wrong removal would leave no trace.
  prefs.set("fastSearch.profile", "kept");
  // "fast-search" loaded but "search" switched off still gates the enable switch.
  plugins.load("fast-search");
  plugins.load("search");
  prefs.set("plugin.fast-search.enabled", false);
  prefs.set("plugin.search.enabled", false);
  // Taken after the setup above, so that the setup's own writes do not count as changes.
  const auto before = prefs.snapshot();
  for (auto& c : cases) perform(c.message, c.control);
  EXPECT_EQ(prefs.snapshot(), before);
  EXPECT_THAT(neighbours.calls, IsEmpty());

  // Now "fast-search" is on and "search" is still off. The switch needs both, so the key must stay
  // absent; a stored false would fail as well.
  prefs.set("plugin.fast-search.enabled", true);
  auto on = PlainSettingControl::checkbox(ControlState::on);
  perform("changeFastSearchEnabled:", on);
  EXPECT_EQ(prefs.get("fastSearch.enabled"), std::nullopt);
}

// Choices with three or more entries take the nearest end when the index is out of range. The
// two-way choices do not: they compare with index 1 and treat anything else as the first entry.
TEST_F(SettingsChangeHandlersTest, PopUpsByIndexClamp) {
  struct Case {
    const char* message;
    int index;
    const char* key;
    const char* stored;
  };
  // For the layout, -1 gives "apps" and 7 gives "sidebar", the two ends of its list. For the
  // window order, 1 gives "title" while 2 falls back to "recent", and for the edge 2 gives "left",
  // although clamping would have given "title" and "right".
  const Case cases[] = {
      {"changeLayout:", -1, "switcherLayout", "apps"},
      {"changeLayout:", 2, "switcherLayout", "grid"},
      {"changeLayout:", 7, "switcherLayout", "sidebar"},
      {"changeSidebarMode:", 2, "sidebarMode", "edgeHover"},
      {"changeSidebarMode:", 9, "sidebarMode", "edgeHover"},
      {"changeSidebarFilter:", 6, "sidebarWindowFilter", "currentApp"},
      {"changeSidebarFilter:", -3, "sidebarWindowFilter", "all"},
      {"changeSidebarOrder:", 1, "sidebarSortOrder", "alphabetical"},
      {"changeSidebarOrder:", 5, "sidebarSortOrder", "dock"},
      {"changeSidebarWidth:", 0, "sidebarWidth", "compact"},
      {"changeSidebarWidth:", 4, "sidebarWidth", "wide"},
      {"changeSidebarWindowOrder:", 1, "sidebarWindowOrder", "title"},
      {"changeSidebarWindowOrder:", 2, "sidebarWindowOrder", "recent"},
      {"changeSidebarWindowOrder:", -1, "sidebarWindowOrder", "recent"},
      {"changeSidebarEdge:", 1, "sidebarEdge", "right"},
      {"changeSidebarEdge:", 2, "sidebarEdge", "left"},
  };
  for (const auto& c : cases) {
    auto control = PlainSettingControl::popUpAt(c.index);
    perform(c.message, control);
    EXPECT_EQ(prefs.get(c.key), PreferenceValue(c.stored)) << c.message << " " << c.index;
  }
}

// A number is looked up in three places: the user's preference, then the value the plugin was
// loaded with, then a built-in default. The icon size walks through them as 96, 150 and 114.
TEST_F(SettingsChangeHandlersTest, RepresentedNumbers) {
  plugins.load("appearance", {{"iconSize", 150}});
  plugins.load("display");
  auto size = item(96);
  perform("changeIconSize:", size);
  EXPECT_EQ(prefs.get("appearance.iconSize"), PreferenceValue(96.0));
  EXPECT_EQ(settings.numberValue("appearance.iconSize"), 96.0);

  // An entry without a value removes the preference instead of storing the default. The size
  // therefore follows the plugin: 150 now, and 114 once the plugin is loaded again below without a
  // value of its own.
  auto pluginDefault = item(std::nullopt);
  perform("changeIconSize:", pluginDefault);
  EXPECT_EQ(prefs.get("appearance.iconSize"), std::nullopt);
  EXPECT_EQ(settings.numberValue("appearance.iconSize"), 150.0);
  plugins.load("appearance");
  EXPECT_EQ(settings.numberValue("appearance.iconSize"), 114.0);

  // Nothing selected leaves the stored 0.3 alone. A selected entry whose value is no number counts
  // as an entry without a value, so the string "0.5" removes the key and is not converted to 0.5.
  prefs.set("appearance.expandDelay", 0.3);
  auto none = noSelection();
  perform("changeExpansionDelay:", none);
  EXPECT_EQ(prefs.get("appearance.expandDelay"), PreferenceValue(0.3));
  auto text = item("0.5");  // a string is not a represented number
  perform("changeExpansionDelay:", text);
  EXPECT_EQ(prefs.get("appearance.expandDelay"), std::nullopt);

  // This pop-up has three states but stores a boolean: 1 becomes true, 0.0 becomes false, and the
  // entry without a value removes the key so that the plugin decides.
  auto one = item(1);
  perform("changeMoveToSwitcherDisplay:", one);
  EXPECT_EQ(prefs.get("display.moveToSwitcherDisplay"), PreferenceValue(true));
  auto zero = item(0.0);
  perform("changeMoveToSwitcherDisplay:", zero);
  EXPECT_EQ(prefs.get("display.moveToSwitcherDisplay"), PreferenceValue(false));
  perform("changeMoveToSwitcherDisplay:", pluginDefault);
  EXPECT_EQ(prefs.get("display.moveToSwitcherDisplay"), std::nullopt);
}

// Each pop-up accepts a fixed set of strings. What happens to other input differs by handler, and
// the table pins that down: some remove the stored value and some keep it.
TEST_F(SettingsChangeHandlersTest, RepresentedStrings) {
  loadAllFeatures();
  struct Case {
    const char* message;
    std::optional<PreferenceValue> represented;  // absent: nothing selected
    // Needed because an empty represented value alone is ambiguous: true means that an entry
    // without a value is selected, false that nothing is selected.
    bool itemWithoutValue;
    const char* key;
    std::optional<PreferenceValue> before;
    std::optional<PreferenceValue> after;
  };
  const auto absent = std::optional<PreferenceValue>();
  // For theme and preview size, an unknown word, a value of the wrong type or an entry without a
  // value removes the key, so "purple" over "dark" leaves nothing, while no selection keeps
  // "dark". The after-action choices and the modifier keep the old value when the new one is
  // refused. The accepted words differ by action: "dismiss" is refused after closing but accepted
  // after minimizing, and "retain" is refused after quitting but accepted after zooming. The
  // fast-search profile is removed even when nothing is selected.
  const Case cases[] = {
      {"changeSwitcherTheme:", PreferenceValue("light"), false, "appearance.theme", absent, PreferenceValue("light")},
      {"changeSwitcherTheme:", PreferenceValue("purple"), false, "appearance.theme", PreferenceValue("dark"), absent},
      {"changeSwitcherTheme:", absent, true, "appearance.theme", PreferenceValue("dark"), absent},
      {"changeSwitcherTheme:", absent, false, "appearance.theme", PreferenceValue("dark"), PreferenceValue("dark")},
      {"changePanelPosition:", PreferenceValue("bottom"), false, "appearance.panelPosition", absent,
       PreferenceValue("bottom")},
      {"changeTrayPreviewSize:", PreferenceValue("extraLarge"), false, "appearance.trayPreviewSize", absent,
       PreferenceValue("extraLarge")},
      {"changeTrayPreviewSize:", PreferenceValue(2), false, "appearance.trayPreviewSize", PreferenceValue("large"),
       absent},
      {"changePostCloseSelection:", PreferenceValue("dismiss"), false, "windowActions.afterCloseSelection",
       PreferenceValue("last"), PreferenceValue("last")},
      {"changePostCloseSelection:", absent, true, "windowActions.afterCloseSelection", PreferenceValue("last"),
       PreferenceValue("last")},
      {"changePostCloseSelection:", PreferenceValue("previous"), false, "windowActions.afterCloseSelection", absent,
       PreferenceValue("previous")},
      {"changePostMinimizeSelection:", PreferenceValue("dismiss"), false, "windowActions.afterMinimizeSelection",
       absent, PreferenceValue("dismiss")},
      {"changePostQuitSelection:", PreferenceValue("retain"), false, "windowActions.afterQuitSelection",
       PreferenceValue("first"), PreferenceValue("first")},
      {"changePostZoomSelection:", PreferenceValue("retain"), false, "windowActions.afterZoomSelection", absent,
       PreferenceValue("retain")},
      {"changeFastSearchModifier:", PreferenceValue("leftCommand"), false, "fastSearch.modifier", absent,
       PreferenceValue("leftCommand")},
      {"changeFastSearchModifier:", PreferenceValue("Option"), false, "fastSearch.modifier", PreferenceValue("fn"),
       PreferenceValue("fn")},
      {"changeFastSearchModifier:", absent, true, "fastSearch.modifier", PreferenceValue("fn"), PreferenceValue("fn")},
      {"changeFastSearchProfile:", PreferenceValue("grid"), false, "fastSearch.profile", absent,
       PreferenceValue("grid")},
      {"changeFastSearchProfile:", absent, false, "fastSearch.profile", PreferenceValue("grid"), absent},
      {"changeFastSearchProfile:", absent, true, "fastSearch.profile", PreferenceValue("grid"), absent},
  };
  for (const auto& c : cases) {
    // Rows share keys, so each one sets its starting value itself. Without the removal, a row that
    // starts from nothing would see what the row before it stored.
    if (c.before)
      prefs.set(c.key, *c.before);
    else
      prefs.remove(c.key);
    // A row with a value always gets a selected entry; the flag matters only for rows without one.
    auto control = c.represented || c.itemWithoutValue ? item(c.represented) : noSelection();
    perform(c.message, control);
    EXPECT_EQ(prefs.get(c.key), c.after) << c.message;
  }
}

// Remembering choices is the basis for keeping them on disk, so turning it off has to undo the
// dependent setting, its checkbox and the stored choices too.
TEST_F(SettingsChangeHandlersTest, TurningRememberingOffForgetsDocuments) {
  plugins.load("search");
  // Stands for the second checkbox in the same window. It starts on and is not clicked in this
  // test, so finding it off at the end shows that the handler changed it.
  PlainSettingControl persist = PlainSettingControl::checkbox(ControlState::on);
  neighbours.persistControl = &persist;
  prefs.set("search.persistDocuments", true);
  prefs.set("search.documentChoices", PreferenceValue::Array{PreferenceValue::Dictionary{}});

  auto on = PlainSettingControl::checkbox(ControlState::on);
  // Turning remembering on renews the generation as well, but it must leave the stored choices in
  // place.
  perform("changeLearnSearch:", on);
  EXPECT_THAT(neighbours.calls, ElementsAre("renewSearchPersistenceGeneration", "refreshFeatureControls"));
  EXPECT_TRUE(prefs.get("search.documentChoices"));

  neighbours.calls.clear();
  auto off = PlainSettingControl::checkbox(ControlState::off);
  perform("changeLearnSearch:", off);
  // The generation is renewed before the choices are cleared, and the controls are refreshed last,
  // when the new values are in place.
  EXPECT_THAT(neighbours.calls,
              ElementsAre("renewSearchPersistenceGeneration", "clearSearchChoices", "refreshFeatureControls"));
  EXPECT_EQ(prefs.get("search.rememberChoices"), PreferenceValue(false));
  EXPECT_EQ(prefs.get("search.persistDocuments"), PreferenceValue(false));
  EXPECT_EQ(prefs.get("search.documentChoices"), std::nullopt);
  EXPECT_EQ(persist.state(), ControlState::off);
}

// Keeping documents needs both conditions at once. When one is missing, the click is answered by
// storing false, setting the box back to off and deleting the choices kept so far.
TEST_F(SettingsChangeHandlersTest, PersistenceNeedsRememberingAndSearch) {
  plugins.load("search");
  struct Case {
    const char* name;
    bool remembering;
    bool searchEnabled;
    bool stored;
  };
  const Case cases[] = {
      {"remembering on", true, true, true},
      {"remembering off", false, true, false},
      {"search off", true, false, false},
  };
  // Every pass rewrites both conditions and the choices, because the pass before may have deleted
  // the choices or left a condition off.
  for (const auto& c : cases) {
    prefs.set("search.rememberChoices", c.remembering);
    prefs.set("plugin.search.enabled", c.searchEnabled);
    // Only the presence of the key matters, so an empty array is enough to tell kept from deleted.
    prefs.set("search.documentChoices", PreferenceValue::Array{});
    neighbours.calls.clear();
    auto box = PlainSettingControl::checkbox(ControlState::on);
    perform("changePersistSearch:", box);
    EXPECT_EQ(prefs.get("search.persistDocuments"), PreferenceValue(c.stored)) << c.name;
    EXPECT_EQ(box.state(), c.stored ? ControlState::on : ControlState::off) << c.name;
    EXPECT_EQ(prefs.get("search.documentChoices").has_value(), c.stored) << c.name;
    // The generation is renewed even when the request is refused. The choices in memory are not
    // cleared, unlike when remembering is turned off.
    EXPECT_THAT(neighbours.calls, ElementsAre("renewSearchPersistenceGeneration")) << c.name;
  }
}

// The steps build on each other, first without a session and then with one. No plugin is loaded,
// so this handler is seen to work without the "display" feature.
TEST_F(SettingsChangeHandlersTest, DisplayChoice) {
  // "Display with pointer" removes the key; nothing to redraw without a session.
  prefs.set("displayID", "5");
  auto pointer = item(std::nullopt);
  perform("changeDisplay:", pointer);
  EXPECT_EQ(prefs.get("displayID"), std::nullopt);
  EXPECT_THAT(neighbours.calls, ElementsAre("setMultiDisplayPrimaryID(none)", "setSessionFrontWindowDisplayID(none)"));

  neighbours.calls.clear();
  // Both IDs are first reset, and then the primary is set to the switcher's own screen, "2". The
  // reset comes first for every choice, so an ID from the previous choice cannot survive.
  auto all = item("__all__");
  perform("changeDisplay:", all);
  EXPECT_EQ(prefs.get("displayID"), PreferenceValue("__all__"));
  EXPECT_THAT(neighbours.calls, ElementsAre("setMultiDisplayPrimaryID(none)", "setSessionFrontWindowDisplayID(none)",
                                            "setMultiDisplayPrimaryID(2)"));

  // With a session open, the switcher has to be drawn again after the move. A notice on show is
  // drawn in place of the windows, on the main panel and on the mirrors, and the visible sidebar
  // is shown again to follow the display.
  session.isActive = true;
  neighbours.sidebarVisible = true;
  neighbours.notice = "Finding matching windows…";
  neighbours.calls.clear();
  // This choice fixes the session to the frontmost window's display, "3", and leaves the primary
  // empty.
  auto front = item("__front_window__");
  perform("changeDisplay:", front);
  EXPECT_THAT(neighbours.calls,
              ElementsAre("setMultiDisplayPrimaryID(none)", "setSessionFrontWindowDisplayID(3)",
                          "refreshDisplayFilteredSessionIfNeeded", "renderNoticeOne(Finding matching windows…)",
                          "renderMirrors(Finding matching windows…)", "showSidebar"));

  // With no notice and no sidebar, the same path ends in a single ordinary render.
  neighbours.notice.reset();
  neighbours.sidebarVisible = false;
  neighbours.calls.clear();
  auto numbered = item("7");
  perform("changeDisplay:", numbered);
  EXPECT_THAT(neighbours.calls, ElementsAre("setMultiDisplayPrimaryID(none)", "setSessionFrontWindowDisplayID(none)",
                                            "refreshDisplayFilteredSessionIfNeeded", "render"));

  // A restarted filtered session draws itself.
  neighbours.displayFilteredRestarted = true;
  neighbours.calls.clear();
  // Nothing selected counts here as the pointer's display, so the "7" stored by the previous step
  // is removed. Many other pop-ups would have kept it.
  auto none = noSelection();
  perform("changeDisplay:", none);
  EXPECT_EQ(prefs.get("displayID"), std::nullopt);
  EXPECT_THAT(neighbours.calls, ElementsAre("setMultiDisplayPrimaryID(none)", "setSessionFrontWindowDisplayID(none)",
                                            "refreshDisplayFilteredSessionIfNeeded"));
}

// What each handler asks of its neighbours after writing, with and without an open session.
TEST_F(SettingsChangeHandlersTest, FollowUps) {
  loadAllFeatures();
  struct Case {
    const char* message;
    PlainSettingControl control;
    bool sessionOpen;
    bool sidebarVisible;
    std::vector<std::string> calls;
  };
  auto on = PlainSettingControl::checkbox(ControlState::on);
  // Each row holds its own copy of the control, so rows that use the same checkbox do not affect
  // each other. An empty list is a claim too: a layout change, for example, asks for nothing even
  // with a session and the sidebar open. The filter rows show that a closed sidebar still drops
  // its old rows and previews, and that an open one is shown and refreshed after that.
  std::vector<Case> cases = {
      {"changeLayout:", PlainSettingControl::popUpAt(1), true, true, {}},
      {"changeLabels:", on, false, false, {}},
      {"changeLabels:", on, true, false, {"render"}},
      {"changePersistent:", on, true, true, {}},
      {"changeAutomaticUpdates:", on, false, false, {"setAutomaticUpdateChecks(true)"}},
      {"changeAccessoryApps:", on, false, false, {"raiseSidebarGeneration", "clearSidebarPreviewCache"}},
      {"changeAccessoryApps:",
       on,
       false,
       true,
       {"raiseSidebarGeneration", "clearSidebarPreviewCache", "refreshSidebar"}},
      {"changeExpansionDelay:", item(0.5), false, false, {}},
      {"changeExpansionDelay:", item(0.5), true, false, {"cancelScheduledExpansion", "scheduleExpansion"}},
      {"changeExpansionDelay:", noSelection(), true, false, {}},
      {"changeIconSize:", item(120), true, false, {"render"}},
      {"changeIconSize:", item(120), false, false, {}},
      {"changeTrayPreviewSize:", item("compact"), true, false, {"render"}},
      {"changeSwitcherTheme:", item(std::nullopt), true, false, {"render"}},
      {"changePanelPosition:", item("top"), false, false, {"repositionVisiblePanels"}},
      {"changeKeepOpenAfterClose:", on, false, false, {"refreshPluginSettings"}},
      {"changeFastSearchEnabled:", on, false, false, {"refreshPluginSettings"}},
      {"changeMoveToSwitcherDisplay:", item(1), true, true, {}},
      {"changeSidebarMode:", PlainSettingControl::popUpAt(1), false, false, {"configureSidebar"}},
      {"changeSidebarOrder:", PlainSettingControl::popUpAt(1), false, true, {"reorderSidebarRows"}},
      {"changeSidebarWindowOrder:", PlainSettingControl::popUpAt(1), false, true, {"reorderSidebarRows"}},
      {"changeSidebarEdge:", PlainSettingControl::popUpAt(1), false, false, {}},
      {"changeSidebarEdge:", PlainSettingControl::popUpAt(1), false, true, {"showSidebar"}},
      {"changeSidebarWidth:", PlainSettingControl::popUpAt(0), false, false, {"setSidebarPreferredWidth(260)"}},
      {"changeSidebarWidth:", PlainSettingControl::popUpAt(1), false, false, {"setSidebarPreferredWidth(320)"}},
      {"changeSidebarFilter:",
       PlainSettingControl::popUpAt(3),
       false,
       false,
       {"raiseSidebarGeneration", "forgetSidebarLastRefresh", "clearSidebarHandles", "clearSidebarPreviewCache",
        "showEmptySidebarRows"}},
      {"changeSidebarFilter:",
       PlainSettingControl::popUpAt(3),
       false,
       true,
       {"raiseSidebarGeneration", "forgetSidebarLastRefresh", "clearSidebarHandles", "clearSidebarPreviewCache",
        "showEmptySidebarRows", "showSidebar", "refreshSidebar"}},
  };
  // Preferences are not reset between rows, only the session state, the sidebar state and the log
  // are. A new row must not depend on a key being absent if an earlier row writes it.
  for (auto& c : cases) {
    session.isActive = c.sessionOpen;
    neighbours.sidebarVisible = c.sidebarVisible;
    neighbours.calls.clear();
    perform(c.message, c.control);
    EXPECT_EQ(neighbours.calls, c.calls) << c.message << " session " << c.sessionOpen;
  }
}

// Three things decide whether the grid counts as open: the stored layout, the "layouts" feature
// and the session's own override. The steps change one at a time, so the log shows the effect of
// each.
TEST_F(SettingsChangeHandlersTest, AutoSizeGridRedrawsOnlyAnOpenGrid) {
  plugins.load("appearance");
  auto on = PlainSettingControl::checkbox(ControlState::on);
  session.isActive = true;
  // Stored from the start, yet it has no effect until "layouts" is loaded further down.
  prefs.set("switcherLayout", "grid");
  perform("changeAutoSizeGrid:", on);
  EXPECT_THAT(neighbours.calls, IsEmpty());  // "layouts" off
  plugins.load("layouts");
  perform("changeAutoSizeGrid:", on);
  EXPECT_THAT(neighbours.calls, ElementsAre("render"));
  neighbours.calls.clear();
  // The session's own layout wins over the stored "grid", so a change to the grid's sizing has
  // nothing to redraw.
  session.layoutOverride = "windows";
  perform("changeAutoSizeGrid:", on);
  EXPECT_THAT(neighbours.calls, IsEmpty());
}

// The sidebar uses large thumbnails only when both settings are on. The value it receives is
// therefore the combination of the two and not the box just clicked.
TEST_F(SettingsChangeHandlersTest, SidebarThumbnails) {
  neighbours.sidebarVisible = true;
  auto on = PlainSettingControl::checkbox(ControlState::on);
  auto off = PlainSettingControl::checkbox(ControlState::off);
  perform("changeSidebarPreviews:", on);  // large ones not asked for
  EXPECT_THAT(neighbours.calls,
              ElementsAre("setSidebarLargePreviews(false)", "refreshSidebarSettings", "raiseSidebarGeneration",
                          "clearSidebarPreviewCache", "clearSidebarPreviews", "refreshSidebar"));

  // A hidden sidebar still drops its previews, so that old sizes do not reappear later, but the
  // final refresh is left out. The large-preview switch also skips refreshSidebarSettings, which
  // belongs to the main one.
  neighbours.sidebarVisible = false;
  neighbours.calls.clear();
  perform("changeSidebarLargePreviews:", on);
  EXPECT_THAT(neighbours.calls, ElementsAre("setSidebarLargePreviews(true)", "raiseSidebarGeneration",
                                            "clearSidebarPreviewCache", "clearSidebarPreviews"));

  // The large setting is still stored as true from the step before. Turning thumbnails off must
  // send false all the same, and so must clicking the large switch again while they are off.
  neighbours.calls.clear();
  perform("changeSidebarPreviews:", off);
  EXPECT_EQ(neighbours.calls.front(), "setSidebarLargePreviews(false)");
  neighbours.calls.clear();
  perform("changeSidebarLargePreviews:", on);  // thumbnails themselves are off
  EXPECT_EQ(neighbours.calls.front(), "setSidebarLargePreviews(false)");
}

// A value another program wrote is shown as the handler shows a stored one,
// without storing anything.
TEST_F(SettingsChangeHandlersTest, ValuesChangedElsewhereAskWhatTheirHandlersAsk) {
  // These values give the notifications something to show: "wide" becomes a width of 420, the two
  // preview settings together give large previews, and remembering turned off leads to the choices
  // being cleared.
  prefs.set("sidebarPreviews", PreferenceValue(true));
  prefs.set("sidebarLargePreviews", PreferenceValue(true));
  prefs.set("sidebarWidth", PreferenceValue("wide"));
  prefs.set("displayID", PreferenceValue("__all__"));
  prefs.set("search.rememberChoices", PreferenceValue(false));
  // Session and sidebar are closed here, so the lists lack the drawing calls seen in the other
  // tests. No plugin is loaded either, yet the accessory-apps key still clears the preview cache:
  // the gate on its handler does not apply to a stored change.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"sidebarMode", {"configureSidebar"}},
      {"sidebarWindowFilter",
       {"raiseSidebarGeneration", "forgetSidebarLastRefresh", "clearSidebarHandles", "clearSidebarPreviewCache",
        "showEmptySidebarRows"}},
      {"sidebarSortOrder", {"reorderSidebarRows"}},
      {"sidebarWindowOrder", {"reorderSidebarRows"}},
      {"sidebarEdge", {}},
      {"sidebarWidth", {"setSidebarPreferredWidth(420)"}},
      {"sidebarPreviews",
       {"setSidebarLargePreviews(true)", "refreshSidebarSettings", "raiseSidebarGeneration", "clearSidebarPreviewCache",
        "clearSidebarPreviews"}},
      {"sidebarLargePreviews",
       {"setSidebarLargePreviews(true)", "raiseSidebarGeneration", "clearSidebarPreviewCache", "clearSidebarPreviews"}},
      {"hotkeys.includeAccessoryApps", {"raiseSidebarGeneration", "clearSidebarPreviewCache"}},
      {"displayID",
       {"setMultiDisplayPrimaryID(none)", "setSessionFrontWindowDisplayID(none)", "setMultiDisplayPrimaryID(2)"}},
      {"search.rememberChoices", {"renewSearchPersistenceGeneration", "clearSearchChoices"}},
      {"search.persistDocuments", {"renewSearchPersistenceGeneration"}},
      {"appearance.expandDelay", {}},  // no session open
      {"persistentSwitcher", {}},      // read afresh where it is used
  };
  // Taken after the values above are set and compared once after the loop, so a write made for any
  // of the keys would show.
  const auto stored = prefs.snapshot();
  for (const auto& [key, calls] : cases) {
    SCOPED_TRACE(key);
    neighbours.calls.clear();
    handlers.storedValueChanged(key);
    EXPECT_EQ(neighbours.calls, calls);
  }
  EXPECT_EQ(prefs.snapshot(), stored) << "nothing is written back";

  // With the sidebar up, an edge moved elsewhere moves it.
  neighbours.sidebarVisible = true;
  neighbours.calls.clear();
  handlers.storedValueChanged("sidebarEdge");
  EXPECT_THAT(neighbours.calls, ElementsAre("showSidebar"));
}

}  // namespace
}  // namespace velkor
