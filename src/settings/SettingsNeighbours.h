#pragma once
// What the change handlers ask of the rest of the application after they have
// written a key: redraws, the sidebar's caches and refreshes, the display
// choice, search memories and the update flag. The switcher controller
// implements it; tests record the calls.
#include <optional>
#include <string>

namespace velkor {

class SettingControl;

class SettingsNeighbours {
 public:
  virtual ~SettingsNeighbours() = default;

  // Panel
  virtual void render() = 0;
  virtual void repositionVisiblePanels() = 0;
  // Invalidates the armed expansion timer and forgets the process it was armed for.
  virtual void cancelScheduledExpansion() = 0;
  virtual void scheduleExpansion() = 0;

  // Display choice
  virtual void setMultiDisplayPrimaryID(std::optional<std::string> displayID) = 0;
  virtual void setSessionFrontWindowDisplayID(std::optional<std::string> displayID) = 0;
  // The display of the frontmost application's front window.
  virtual std::optional<std::string> frontmostFrontWindowDisplayID() = 0;
  // The display number of the switcher's screen; absent when there is no screen.
  virtual std::optional<std::string> switcherScreenDisplayID() = 0;
  virtual bool refreshDisplayFilteredSessionIfNeeded() = 0;
  virtual std::optional<std::string> currentNotice() = 0;
  virtual void renderNoticeOne(const std::string& notice) = 0;
  virtual void renderMirrors(const std::string& notice) = 0;

  // Sidebar
  virtual bool sidebarPanelVisible() = 0;
  virtual void raiseSidebarGeneration() = 0;
  virtual void forgetSidebarLastRefresh() = 0;
  virtual void clearSidebarHandles() = 0;
  virtual void clearSidebarPreviewCache() = 0;
  virtual void showEmptySidebarRows() = 0;
  virtual void clearSidebarPreviews() = 0;
  virtual void setSidebarLargePreviews(bool large) = 0;
  virtual void setSidebarPreferredWidth(double width) = 0;
  virtual void showSidebar() = 0;
  virtual void refreshSidebar() = 0;
  virtual void configureSidebar() = 0;
  virtual void reorderSidebarRows() = 0;
  virtual void refreshSidebarSettings() = 0;

  // Search
  virtual void renewSearchPersistenceGeneration() = 0;
  virtual void clearSearchChoices() = 0;
  // The "Keep searches and document paths after restart" checkbox, when built.
  virtual SettingControl* persistSearchControl() = 0;
  virtual bool fastSearchModifierKnown(const std::string& name) = 0;

  // Settings window and updates
  virtual void refreshFeatureControls() = 0;
  virtual void refreshPluginSettings() = 0;
  // Does nothing when no updater is configured.
  virtual void setAutomaticUpdateChecks(bool enabled) = 0;
};

}  // namespace velkor
