/*
 * Turns a settings control into a stored preference and then into the redraws and refreshes that
 * show it. perform() finds the member function for an action message in one static table; the
 * handler reads the control, writes through the store helpers and calls the neighbours.
 * storedValueChanged() starts from a value that is already stored, so it runs only the follow-up,
 * sharing displayChanged(), sidebarFilterChanged() and sidebarPreviewSwitchesChanged() with the
 * handlers. Those shared steps come after the write, because they may read the preferences back.
 */
#include "settings/SettingsChangeHandlers.h"

#include <algorithm>
#include <map>

#include "platform/PreferenceReaders.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

namespace K = SettingsKey;

namespace {

using Handler = void (SettingsChangeHandlers::*)(SettingControl&);

// The table is built on the first call and then shared by perform() and actionMessages(). A new
// handler cannot be reached through perform() until it has a row here, and the text must match the
// control's message exactly, colon included.
const std::map<std::string, Handler, std::less<>>& handlerTable() {
  using H = SettingsChangeHandlers;
  // The transparent comparator std::less<> lets find() take a string_view without building a
  // std::string.
  static const std::map<std::string, Handler, std::less<>> table = {
      {"changeLayout:", &H::changeLayout},
      {"changeLabels:", &H::changeLabels},
      {"changePersistent:", &H::changePersistent},
      {"changeDirectSearch:", &H::changeDirectSearch},
      {"changeLearnSearch:", &H::changeLearnSearch},
      {"changePersistSearch:", &H::changePersistSearch},
      {"changeAutomaticUpdates:", &H::changeAutomaticUpdates},
      {"changeDisplay:", &H::changeDisplay},
      {"changeAccessoryApps:", &H::changeAccessoryApps},
      {"changeExpansionDelay:", &H::changeExpansionDelay},
      {"changeIconSize:", &H::changeIconSize},
      {"changeTrayPreviewSize:", &H::changeTrayPreviewSize},
      {"changeAutoSizeGrid:", &H::changeAutoSizeGrid},
      {"changeSwitcherTheme:", &H::changeSwitcherTheme},
      {"changePanelPosition:", &H::changePanelPosition},
      {"changeMoveToSwitcherDisplay:", &H::changeMoveToSwitcherDisplay},
      {"changeKeepOpenAfterClose:", &H::changeKeepOpenAfterClose},
      {"changePostCloseSelection:", &H::changePostCloseSelection},
      {"changePostMinimizeSelection:", &H::changePostMinimizeSelection},
      {"changePostQuitSelection:", &H::changePostQuitSelection},
      {"changePostZoomSelection:", &H::changePostZoomSelection},
      {"changeFastSearchEnabled:", &H::changeFastSearchEnabled},
      {"changeFastSearchModifier:", &H::changeFastSearchModifier},
      {"changeFastSearchProfile:", &H::changeFastSearchProfile},
      {"changeSidebarMode:", &H::changeSidebarMode},
      {"changeSidebarFilter:", &H::changeSidebarFilter},
      {"changeSidebarOrder:", &H::changeSidebarOrder},
      {"changeSidebarWindowOrder:", &H::changeSidebarWindowOrder},
      {"changeSidebarEdge:", &H::changeSidebarEdge},
      {"changeSidebarWidth:", &H::changeSidebarWidth},
      {"changeSidebarPreviews:", &H::changeSidebarPreviews},
      {"changeSidebarLargePreviews:", &H::changeSidebarLargePreviews},
  };
  return table;
}

// A mixed checkbox counts as off.
bool isOn(const SettingControl& control) { return control.state() == ControlState::on; }

// Compares the characters, not the pointers, and the case counts: "Next" does not match "next".
bool accepted(const std::string& value, const std::vector<const char*>& values) {
  return std::any_of(values.begin(), values.end(), [&](const char* v) { return value == v; });
}

// Neither "dismiss" nor "retain" is accepted after a close, so an item carrying one of them leaves
// the stored choice as it was.
const std::vector<const char*> kSelectionAfterClose = {"next", "previous", "first", "last"};
// changePostZoomSelection() uses this list too, so a word added here becomes valid after a zoom as
// well.
const std::vector<const char*> kSelectionAfterMinimize = {"dismiss", "retain", "next", "previous", "first", "last"};
// This list takes "dismiss" but not "retain".
const std::vector<const char*> kSelectionAfterQuit = {"dismiss", "next", "previous", "first", "last"};

}  // namespace

bool SettingsChangeHandlers::perform(std::string_view actionMessage, SettingControl& sender) {
  const auto& table = handlerTable();
  auto it = table.find(actionMessage);
  // An unknown message touches neither the sender nor the preferences.
  if (it == table.end()) return false;
  (this->*(it->second))(sender);
  // True means that a handler was found and run, not that a value was stored: a handler whose
  // feature is off returns early and still ends here.
  return true;
}

// The messages come out in alphabetical order, since the map iterates by key, and not in the order
// the table is written.
std::vector<std::string> SettingsChangeHandlers::actionMessages() {
  std::vector<std::string> out;
  for (const auto& [message, handler] : handlerTable()) out.push_back(message);
  return out;
}

// Writes an explicit false for an unchecked or mixed box; unlike the pop-up helpers for numbers
// and strings, it does not remove the key.
void SettingsChangeHandlers::storeChecked(const char* key, const SettingControl& sender) {
  preferences_.set(key, isOn(sender));
}

// The item's position is its meaning here: values must list the words in the same order as the
// pop-up lists its items, and must hold at least one entry, because clamp needs an upper bound
// that is not below 0.
void SettingsChangeHandlers::storeIndexed(const char* key, const SettingControl& sender,
                                          const std::vector<const char*>& values) {
  const int last = static_cast<int>(values.size()) - 1;
  // With three values, last is 2: index -1 (nothing selected) stores the first word, and index 5
  // would store the third.
  const int i = std::clamp(sender.selectedIndex(), 0, last);
  preferences_.set(key, values[static_cast<std::size_t>(i)]);
}

// The result says whether an item was selected. False means the key was left alone, which callers
// use to skip the follow-up.
bool SettingsChangeHandlers::storeNumber(const char* key, const SettingControl& sender, bool asBoolean) {
  auto item = sender.selectedItem();
  if (!item) return false;
  auto number = readDouble(item->represented);
  // An item without a number goes back to the default by removing the key. That still counts as a
  // change, so the result is true.
  if (!number) {
    preferences_.remove(key);
  } else if (asBoolean) {
    // Zero is stored as false and every other number as true, so 1 gives true.
    preferences_.set(key, *number != 0.0);
  } else {
    preferences_.set(key, *number);
  }
  return true;
}

// True means the key was written or removed. With nothing selected it stays untouched, even when
// removeOtherwise is set.
bool SettingsChangeHandlers::storeString(const char* key, const SettingControl& sender,
                                         const std::vector<const char*>& values, bool removeOtherwise) {
  auto item = sender.selectedItem();
  if (!item) return false;
  auto value = readString(item->represented);
  if (value && accepted(*value, values)) {
    preferences_.set(key, *value);
    return true;
  }
  if (removeOtherwise) {
    preferences_.remove(key);
    return true;
  }
  return false;
}

// General

void SettingsChangeHandlers::changeLayout(SettingControl& sender) {
  // Index 2 stores "grid", the word changeAutoSizeGrid() compares the selected layout with. With
  // nothing selected, "apps" is stored.
  storeIndexed(K::switcherLayout, sender, {"apps", "windows", "grid", "sidebar"});
}

void SettingsChangeHandlers::changeLabels(SettingControl& sender) {
  storeChecked(K::showAppLabels, sender);
  if (sessionOpen()) neighbours_.render();
}

void SettingsChangeHandlers::changePersistent(SettingControl& sender) { storeChecked(K::persistentSwitcher, sender); }

void SettingsChangeHandlers::changeDirectSearch(SettingControl& sender) { storeChecked(K::typeToSearch, sender); }

void SettingsChangeHandlers::changeLearnSearch(SettingControl& sender) {
  // A document-history write prepared before this change must not land.
  neighbours_.renewSearchPersistenceGeneration();
  storeChecked(K::rememberChoices, sender);
  // Switching off also takes away what depends on remembering: the choices held by the neighbour,
  // the stored document choices and the flag for keeping documents. This holds the rule that
  // documents are not kept without remembered choices.
  if (!isOn(sender)) {
    neighbours_.clearSearchChoices();
    preferences_.remove(K::documentChoices);
    preferences_.set(K::persistDocuments, false);
    // The checkbox may not have been built yet, hence the null test; the preference above is
    // written either way.
    if (auto* persist = neighbours_.persistSearchControl()) persist->setState(ControlState::off);
  }
  neighbours_.refreshFeatureControls();
}

void SettingsChangeHandlers::changePersistSearch(SettingControl& sender) {
  neighbours_.renewSearchPersistenceGeneration();
  // A missing or unreadable flag counts as not remembering.
  const bool remembering = readBool(preferences_.get(K::rememberChoices)).value_or(false);
  // All three must hold. A checked box while remembering is off gives false: false is stored, the
  // box is unchecked again and the document choices are removed.
  const bool value = isOn(sender) && remembering && settings_.featureEnabled(FeatureId::search);
  preferences_.set(K::persistDocuments, value);
  if (!value) {
    // Keeping documents without remembering choices is not a state the user can pick.
    sender.setState(ControlState::off);
    preferences_.remove(K::documentChoices);
  }
}

// Nothing is written to the preferences here; the flag goes straight to the neighbour.
void SettingsChangeHandlers::changeAutomaticUpdates(SettingControl& sender) {
  neighbours_.setAutomaticUpdateChecks(isOn(sender));
}

void SettingsChangeHandlers::changeDisplay(SettingControl& sender) {
  auto item = sender.selectedItem();
  // No selection, an item without a string and an empty string all become "", and all three remove
  // the key below.
  std::string value = item ? readString(item->represented).value_or("") : "";
  if (value.empty()) {
    preferences_.remove(K::displayID);  // the display with the pointer
  } else {
    preferences_.set(K::displayID, value);
  }
  // storedValueChanged() calls the same function with the stored text, so "" means an absent key
  // on both paths.
  displayChanged(value);
}

// Two values are special: "__front_window__" sets the session's front-window display and "__all__"
// sets the primary display. Any other value leaves both cleared.
void SettingsChangeHandlers::displayChanged(const std::string& value) {
  // Cleared first, so that leaving "__all__" drops the old primary display; only "__all__" sets it
  // again below.
  neighbours_.setMultiDisplayPrimaryID(std::nullopt);
  // The front window's display is looked up at the moment of the change, and only for an open
  // session; otherwise the old one is cleared.
  if (value == "__front_window__" && sessionOpen()) {
    neighbours_.setSessionFrontWindowDisplayID(neighbours_.frontmostFrontWindowDisplayID());
  } else {
    neighbours_.setSessionFrontWindowDisplayID(std::nullopt);
  }
  if (value == "__all__") neighbours_.setMultiDisplayPrimaryID(neighbours_.switcherScreenDisplayID());
  // When the refresh returns false, the redraw is done here: a current notice is drawn along with
  // its mirrors, otherwise the panel is rendered normally.
  if (sessionOpen() && !neighbours_.refreshDisplayFilteredSessionIfNeeded()) {
    if (auto notice = neighbours_.currentNotice()) {
      neighbours_.renderNoticeOne(*notice);
      neighbours_.renderMirrors(*notice);
    } else {
      neighbours_.render();
    }
  }
  // Stands outside the session test, because the sidebar can be visible with no session open.
  if (neighbours_.sidebarPanelVisible()) neighbours_.showSidebar();
}

// Plugin settings

void SettingsChangeHandlers::changeAccessoryApps(SettingControl& sender) {
  // This switch depends on the hotkeys feature, although its follow-up concerns the sidebar.
  if (!settings_.featureEnabled(FeatureId::hotkeys)) return;
  storeChecked(K::includeAccessoryApps, sender);
  // The generation and the cache are renewed even for a hidden sidebar; only the refresh needs a
  // visible one.
  neighbours_.raiseSidebarGeneration();
  neighbours_.clearSidebarPreviewCache();
  if (neighbours_.sidebarPanelVisible()) neighbours_.refreshSidebar();
}

void SettingsChangeHandlers::changeExpansionDelay(SettingControl& sender) {
  if (!settings_.featureEnabled(FeatureId::appearance)) return;
  if (!storeNumber(K::expandDelay, sender)) return;
  if (sessionOpen()) {
    // The armed timer is cancelled before a new one is scheduled, so that one started with the old
    // delay does not remain.
    neighbours_.cancelScheduledExpansion();
    neighbours_.scheduleExpansion();
  }
}

void SettingsChangeHandlers::changeIconSize(SettingControl& sender) {
  if (!settings_.featureEnabled(FeatureId::appearance)) return;
  // The store must stay on the left of &&: with the operands swapped, a size chosen while no
  // session is open would not be saved.
  if (storeNumber(K::iconSize, sender) && sessionOpen()) neighbours_.render();
}

void SettingsChangeHandlers::changeTrayPreviewSize(SettingControl& sender) {
  if (!settings_.featureEnabled(FeatureId::appearance)) return;
  // An unaccepted string removes the key, which also returns true, so an open session is redrawn
  // for the default too.
  if (storeString(K::trayPreviewSize, sender, {"compact", "standard", "large", "extraLarge"}, true) && sessionOpen())
    neighbours_.render();
}

void SettingsChangeHandlers::changeAutoSizeGrid(SettingControl& sender) {
  if (!settings_.featureEnabled(FeatureId::appearance)) return;
  storeChecked(K::autoSizeGrid, sender);
  // The switch matters only to the grid, so other layouts are not redrawn.
  if (sessionOpen() && settings_.featureEnabled(FeatureId::layouts) && settings_.selectedLayout() == "grid")
    neighbours_.render();
}

void SettingsChangeHandlers::changeSwitcherTheme(SettingControl& sender) {
  if (!settings_.featureEnabled(FeatureId::appearance)) return;
  if (storeString(K::theme, sender, {"system", "light", "dark"}, true) && sessionOpen()) neighbours_.render();
}

void SettingsChangeHandlers::changePanelPosition(SettingControl& sender) {
  if (!settings_.featureEnabled(FeatureId::appearance)) return;
  // Does not ask for an open session, unlike the theme and size handlers.
  if (storeString(K::panelPosition, sender, {"top", "center", "bottom"}, true)) neighbours_.repositionVisiblePanels();
}

void SettingsChangeHandlers::changeMoveToSwitcherDisplay(SettingControl& sender) {
  if (!settings_.featureEnabled(FeatureId::display)) return;
  storeNumber(K::moveToSwitcherDisplay, sender, /*asBoolean=*/true);
}

void SettingsChangeHandlers::changeKeepOpenAfterClose(SettingControl& sender) {
  if (!settings_.featureEnabled(FeatureId::windowActions)) return;
  storeChecked(K::keepOpenAfterClose, sender);
  neighbours_.refreshPluginSettings();
}

void SettingsChangeHandlers::changePostCloseSelection(SettingControl& sender) {
  if (!settings_.featureEnabled(FeatureId::windowActions)) return;
  // The final false keeps the previous choice when the item carries no accepted word; the three
  // handlers below do the same.
  storeString(K::afterCloseSelection, sender, kSelectionAfterClose, false);
}

void SettingsChangeHandlers::changePostMinimizeSelection(SettingControl& sender) {
  if (!settings_.featureEnabled(FeatureId::windowActions)) return;
  storeString(K::afterMinimizeSelection, sender, kSelectionAfterMinimize, false);
}

void SettingsChangeHandlers::changePostQuitSelection(SettingControl& sender) {
  if (!settings_.featureEnabled(FeatureId::windowActions)) return;
  storeString(K::afterQuitSelection, sender, kSelectionAfterQuit, false);
}

void SettingsChangeHandlers::changePostZoomSelection(SettingControl& sender) {
  if (!settings_.featureEnabled(FeatureId::windowActions)) return;
  storeString(K::afterZoomSelection, sender, kSelectionAfterMinimize, false);
}

void SettingsChangeHandlers::changeFastSearchEnabled(SettingControl& sender) {
  // Both features must be on, while the modifier and profile handlers below ask only for fast
  // search.
  if (!settings_.featureEnabled(FeatureId::fastSearch) || !settings_.featureEnabled(FeatureId::search)) return;
  storeChecked(K::fastSearchEnabled, sender);
  neighbours_.refreshPluginSettings();
}

void SettingsChangeHandlers::changeFastSearchModifier(SettingControl& sender) {
  if (!settings_.featureEnabled(FeatureId::fastSearch)) return;
  auto item = sender.selectedItem();
  if (!item) return;
  auto name = readString(item->represented);
  // The neighbour decides which names are valid, not a list in this file; an unknown name leaves
  // the key as it is.
  if (name && neighbours_.fastSearchModifierKnown(*name)) preferences_.set(K::fastSearchModifier, *name);
}

void SettingsChangeHandlers::changeFastSearchProfile(SettingControl& sender) {
  if (!settings_.featureEnabled(FeatureId::fastSearch)) return;
  auto item = sender.selectedItem();
  // No selection and an item without a string both remove the key, whereas storeString() leaves it
  // alone when nothing is selected.
  auto id = item ? readString(item->represented) : std::nullopt;
  if (id) {
    preferences_.set(K::fastSearchProfile, *id);
  } else {
    preferences_.remove(K::fastSearchProfile);
  }
}

// Sidebar

void SettingsChangeHandlers::changeSidebarMode(SettingControl& sender) {
  storeIndexed(K::sidebarMode, sender, {"disabled", "always", "edgeHover"});
  neighbours_.configureSidebar();
}

void SettingsChangeHandlers::changeSidebarFilter(SettingControl& sender) {
  storeIndexed(K::sidebarWindowFilter, sender,
               {"all", "visible", "minimized", "hidden", "currentSpace", "currentDisplay", "currentApp"});
  sidebarFilterChanged();
}

void SettingsChangeHandlers::sidebarFilterChanged() {
  // Rows of a refresh that started under the old filter must not show.
  neighbours_.raiseSidebarGeneration();
  // These steps also run while the panel is hidden, so that handles, previews and rows gathered
  // under the old filter are dropped in that case too.
  neighbours_.forgetSidebarLastRefresh();
  neighbours_.clearSidebarHandles();
  neighbours_.clearSidebarPreviewCache();
  neighbours_.showEmptySidebarRows();
  if (neighbours_.sidebarPanelVisible()) {
    neighbours_.showSidebar();
    neighbours_.refreshSidebar();
  }
}

void SettingsChangeHandlers::changeSidebarOrder(SettingControl& sender) {
  storeIndexed(K::sidebarSortOrder, sender, {"recent", "alphabetical", "dock"});
  neighbours_.reorderSidebarRows();
}

void SettingsChangeHandlers::changeSidebarWindowOrder(SettingControl& sender) {
  // Only index 1 stores "title"; every other index, -1 included, stores "recent".
  preferences_.set(K::sidebarWindowOrder, sender.selectedIndex() == 1 ? "title" : "recent");
  neighbours_.reorderSidebarRows();
}

void SettingsChangeHandlers::changeSidebarEdge(SettingControl& sender) {
  // Nothing selected gives "left", by the same rule.
  preferences_.set(K::sidebarEdge, sender.selectedIndex() == 1 ? "right" : "left");
  if (neighbours_.sidebarPanelVisible()) neighbours_.showSidebar();
}

void SettingsChangeHandlers::changeSidebarWidth(SettingControl& sender) {
  storeIndexed(K::sidebarWidth, sender, {"compact", "standard", "wide"});
  // The neighbour takes a width in numbers, so it is asked from the settings after the store and
  // not taken from the stored word.
  neighbours_.setSidebarPreferredWidth(settings_.sidebarPreferredWidth());
}

void SettingsChangeHandlers::changeSidebarPreviews(SettingControl& sender) {
  storeChecked(K::sidebarPreviews, sender);
  sidebarPreviewSwitchesChanged(true);
}

void SettingsChangeHandlers::changeSidebarLargePreviews(SettingControl& sender) {
  storeChecked(K::sidebarLargePreviews, sender);
  sidebarPreviewSwitchesChanged(false);
}

void SettingsChangeHandlers::sidebarPreviewSwitchesChanged(bool thumbnailsSwitch) {
  // Large previews need both switches: with thumbnails off and large ones on, the result is false.
  // Both are read back from the preferences, so callers must store first.
  neighbours_.setSidebarLargePreviews(readBool(preferences_.get(K::sidebarPreviews)).value_or(false) &&
                                      readBool(preferences_.get(K::sidebarLargePreviews)).value_or(false));
  // The larger-thumbnails checkbox follows the thumbnails one.
  if (thumbnailsSwitch) neighbours_.refreshSidebarSettings();
  sidebarPreviewsChanged();
}

void SettingsChangeHandlers::sidebarPreviewsChanged() {
  // The generation is raised before the previews are cleared, as in sidebarFilterChanged(), to
  // shut out a refresh already under way.
  neighbours_.raiseSidebarGeneration();
  neighbours_.clearSidebarPreviewCache();
  neighbours_.clearSidebarPreviews();
  if (neighbours_.sidebarPanelVisible()) neighbours_.refreshSidebar();
}

// Changes made elsewhere

void SettingsChangeHandlers::storedValueChanged(const std::string& key) {
  // A missing value or one that is not a string reads as "", which displayChanged() treats as no
  // special display.
  auto text = [&](const char* k) { return readString(preferences_.get(k)).value_or(""); };
  if (key == K::displayID) {
    displayChanged(text(K::displayID));
  } else if (key == K::sidebarMode) {
    neighbours_.configureSidebar();
  } else if (key == K::sidebarWindowFilter) {
    sidebarFilterChanged();
  } else if (key == K::sidebarSortOrder || key == K::sidebarWindowOrder) {
    neighbours_.reorderSidebarRows();
  } else if (key == K::sidebarEdge) {
    if (neighbours_.sidebarPanelVisible()) neighbours_.showSidebar();
  } else if (key == K::sidebarWidth) {
    neighbours_.setSidebarPreferredWidth(settings_.sidebarPreferredWidth());
  } else if (key == K::sidebarPreviews || key == K::sidebarLargePreviews) {
    // One function serves both keys; the flag tells it whether the thumbnails switch changed, the
    // only case that refreshes the sidebar settings.
    sidebarPreviewSwitchesChanged(key == K::sidebarPreviews);
  } else if (key == K::includeAccessoryApps) {
    neighbours_.raiseSidebarGeneration();
    neighbours_.clearSidebarPreviewCache();
  } else if (key == K::rememberChoices) {
    neighbours_.renewSearchPersistenceGeneration();
    if (!readBool(preferences_.get(K::rememberChoices)).value_or(false)) neighbours_.clearSearchChoices();
  } else if (key == K::persistDocuments) {
    neighbours_.renewSearchPersistenceGeneration();
  } else if (key == K::expandDelay) {
    // With no session open there is no expansion to reschedule.
    if (sessionOpen()) {
      neighbours_.cancelScheduledExpansion();
      neighbours_.scheduleExpansion();
    }
  }
}

}  // namespace velkor
