#pragma once
// The change handlers of the settings controls. Each writes its key at once
// and then asks the neighbours to show the change; a handler whose feature is
// off does nothing at all. A control reaches its handler by its action message,
// the handler's name followed by a colon ("changeLayout:").
#include <string>
#include <string_view>
#include <vector>

#include "settings/SettingControl.h"
#include "settings/SettingsNeighbours.h"
#include "settings/SwitcherSettings.h"

namespace velkor {

class SettingsChangeHandlers {
 public:
  SettingsChangeHandlers(SwitcherSettings& settings, SettingsNeighbours& neighbours)
      : settings_(settings), preferences_(settings.preferences()), neighbours_(neighbours) {}

  // Runs the handler named by an action message; false for an unknown message.
  bool perform(std::string_view actionMessage, SettingControl& sender);
  static std::vector<std::string> actionMessages();
  // A key that another program changed in the stored settings: what its
  // handler asks of the neighbours after storing is asked now, so the change
  // shows as if made in the window. Keys that are read afresh need nothing.
  void storedValueChanged(const std::string& key);

  // General
  void changeLayout(SettingControl& sender);
  void changeLabels(SettingControl& sender);
  void changePersistent(SettingControl& sender);
  void changeDirectSearch(SettingControl& sender);
  void changeLearnSearch(SettingControl& sender);
  void changePersistSearch(SettingControl& sender);
  void changeAutomaticUpdates(SettingControl& sender);
  void changeDisplay(SettingControl& sender);
  // Plugin settings
  void changeAccessoryApps(SettingControl& sender);
  void changeExpansionDelay(SettingControl& sender);
  void changeIconSize(SettingControl& sender);
  void changeTrayPreviewSize(SettingControl& sender);
  void changeAutoSizeGrid(SettingControl& sender);
  void changeSwitcherTheme(SettingControl& sender);
  void changePanelPosition(SettingControl& sender);
  void changeMoveToSwitcherDisplay(SettingControl& sender);
  void changeKeepOpenAfterClose(SettingControl& sender);
  void changePostCloseSelection(SettingControl& sender);
  void changePostMinimizeSelection(SettingControl& sender);
  void changePostQuitSelection(SettingControl& sender);
  void changePostZoomSelection(SettingControl& sender);
  void changeFastSearchEnabled(SettingControl& sender);
  void changeFastSearchModifier(SettingControl& sender);
  void changeFastSearchProfile(SettingControl& sender);
  // Sidebar
  void changeSidebarMode(SettingControl& sender);
  void changeSidebarFilter(SettingControl& sender);
  void changeSidebarOrder(SettingControl& sender);
  void changeSidebarWindowOrder(SettingControl& sender);
  void changeSidebarEdge(SettingControl& sender);
  void changeSidebarWidth(SettingControl& sender);
  void changeSidebarPreviews(SettingControl& sender);
  void changeSidebarLargePreviews(SettingControl& sender);

 private:
  bool sessionOpen() const { return settings_.session().active(); }
  void storeChecked(const char* key, const SettingControl& sender);
  void storeIndexed(const char* key, const SettingControl& sender, const std::vector<const char*>& values);
  // Pop-up with represented numbers: stored, or removed for an item without one.
  bool storeNumber(const char* key, const SettingControl& sender, bool asBoolean = false);
  // Pop-up with represented strings: an accepted string is stored; anything else
  // removes the key (removeOtherwise) or leaves it as it is.
  bool storeString(const char* key, const SettingControl& sender, const std::vector<const char*>& accepted,
                   bool removeOtherwise);
  void sidebarPreviewsChanged();
  void displayChanged(const std::string& value);
  void sidebarFilterChanged();
  void sidebarPreviewSwitchesChanged(bool thumbnailsSwitch);

  SwitcherSettings& settings_;
  Preferences& preferences_;
  SettingsNeighbours& neighbours_;
};

}  // namespace velkor
