/*
 * Implements the SettingsNeighbours interface over borrowed parts of the program. SwivaneSettings
 * fills Parts in attach() and hands the object by reference to the change handlers, which call it
 * through the interface; it must therefore outlive them.
 */
#pragma once
// What a settings change asks of the rest of Swivane, answered by the
// controller, the Qt panel, the session search, the activation's search memory
// and the settings window, and the edge sidebar (when the program has one).
#include <memory>

#include "settings/SettingsNeighbours.h"

namespace velkor {

// Declarations are enough here, since Parts holds nothing but pointers and weak pointers to these
// types.
class QtSwitcherPanel;
class SessionSearch;
class SettingsWindow;
class Sidebar;
class Switcher;
class SwitcherActivationPort;
class Workspace;

class SwivaneSettingsNeighbours final : public SettingsNeighbours {
 public:
  // Nothing in here is owned. The weak pointers may expire at any time; the plain ones may be
  // null, but one that is set must stay valid for as long as calls are made.
  struct Parts {
    std::weak_ptr<Switcher> switcher;
    Workspace* workspace = nullptr;
    QtSwitcherPanel* panel = nullptr;
    SessionSearch* search = nullptr;
    SwitcherActivationPort* activation = nullptr;
    // Owned by SwivaneSettings, whose destructor drops the window before this object, so no call
    // may go through it after that.
    SettingsWindow* window = nullptr;
    std::weak_ptr<Sidebar> sidebar;
  };
  explicit SwivaneSettingsNeighbours(Parts parts) : parts_(std::move(parts)) {}

  void render() override;
  void repositionVisiblePanels() override;
  void cancelScheduledExpansion() override;
  void scheduleExpansion() override;
  void setMultiDisplayPrimaryID(std::optional<std::string> displayID) override;
  void setSessionFrontWindowDisplayID(std::optional<std::string> displayID) override;
  std::optional<std::string> frontmostFrontWindowDisplayID() override;
  std::optional<std::string> switcherScreenDisplayID() override;
  bool refreshDisplayFilteredSessionIfNeeded() override;
  std::optional<std::string> currentNotice() override;
  void renderNoticeOne(const std::string& notice) override;
  void renderMirrors(const std::string& notice) override;

  // Answers false without a sidebar, which lets a caller skip a redraw nobody would see.
  bool sidebarPanelVisible() override;
  void raiseSidebarGeneration() override;
  void forgetSidebarLastRefresh() override;
  void clearSidebarHandles() override;
  void clearSidebarPreviewCache() override;
  void showEmptySidebarRows() override;
  void clearSidebarPreviews() override;
  void setSidebarLargePreviews(bool large) override;
  void setSidebarPreferredWidth(double width) override;
  void showSidebar() override;
  void refreshSidebar() override;
  void configureSidebar() override;
  void reorderSidebarRows() override;
  void refreshSidebarSettings() override;

  void renewSearchPersistenceGeneration() override;
  void clearSearchChoices() override;
  SettingControl* persistSearchControl() override;
  bool fastSearchModifierKnown(const std::string& name) override;

  void refreshFeatureControls() override;
  void refreshPluginSettings() override;
  void setAutomaticUpdateChecks(bool enabled) override;

 private:
  // Set once by the constructor and not replaced afterwards.
  Parts parts_;
};

}  // namespace velkor
