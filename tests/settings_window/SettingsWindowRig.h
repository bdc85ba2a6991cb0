#pragma once
// The settings window over real settings, change handlers, preferences in a
// file of a private folder, and Qt's loop on the offscreen platform. The
// neighbours only record what a change asks of the rest of the program. Alerts
// are answered by a script of steps, each run when a new alert is up.
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/qt/QtMainLoop.h"
#include "platform/linux/JsonFilePreferences.h"
#include "platform/sim/SimDesktop.h"
#include "settings/SettingsChangeHandlers.h"
#include "settings/SwitcherSettings.h"
#include "settings_window/SettingsWindow.h"
#include "support/MapPluginSettings.h"

class QApplication;
class QDialog;
class QPushButton;

namespace velkor::testing {

// One QApplication for the whole test program (offscreen).
QApplication& application();

class RigScreens : public Screens {
 public:
  std::vector<Screen> screens() const override { return list; }
  Point pointerLocation() const override { return {}; }
  std::vector<Screen> list;
};

class RecordingNeighbours : public SettingsNeighbours {
 public:
  std::vector<std::string> calls;
  SettingsWindow* window = nullptr;
  void note(const char* call) { calls.emplace_back(call); }
  void render() override { note("render"); }
  void repositionVisiblePanels() override { note("repositionVisiblePanels"); }
  void cancelScheduledExpansion() override { note("cancelScheduledExpansion"); }
  void scheduleExpansion() override { note("scheduleExpansion"); }
  void setMultiDisplayPrimaryID(std::optional<std::string>) override { note("setMultiDisplayPrimaryID"); }
  void setSessionFrontWindowDisplayID(std::optional<std::string>) override { note("setSessionFrontWindowDisplayID"); }
  std::optional<std::string> frontmostFrontWindowDisplayID() override { return std::nullopt; }
  std::optional<std::string> switcherScreenDisplayID() override { return std::nullopt; }
  bool refreshDisplayFilteredSessionIfNeeded() override { return false; }
  std::optional<std::string> currentNotice() override { return std::nullopt; }
  void renderNoticeOne(const std::string&) override {}
  void renderMirrors(const std::string&) override {}
  bool sidebarPanelVisible() override { return false; }
  void raiseSidebarGeneration() override {}
  void forgetSidebarLastRefresh() override {}
  void clearSidebarHandles() override {}
  void clearSidebarPreviewCache() override {}
  void showEmptySidebarRows() override {}
  void clearSidebarPreviews() override {}
  void setSidebarLargePreviews(bool) override {}
  void setSidebarPreferredWidth(double) override {}
  void showSidebar() override {}
  void refreshSidebar() override {}
  void configureSidebar() override { note("configureSidebar"); }
  void reorderSidebarRows() override {}
  void refreshSidebarSettings() override {}
  void renewSearchPersistenceGeneration() override { note("renewSearchPersistenceGeneration"); }
  void clearSearchChoices() override { note("clearSearchChoices"); }
  SettingControl* persistSearchControl() override { return window ? window->persistSearchControl() : nullptr; }
  bool fastSearchModifierKnown(const std::string&) override { return true; }
  void refreshFeatureControls() override {
    if (window) window->refreshFeatureControls();
  }
  void refreshPluginSettings() override {
    note("refreshPluginSettings");
    if (window) window->refreshPluginSettings();
  }
  void setAutomaticUpdateChecks(bool) override { note("setAutomaticUpdateChecks"); }
};

class NoSession : public SwitcherSessionState {
 public:
  bool active() const override { return false; }
  std::optional<SwitcherProfile> sessionProfile() const override { return std::nullopt; }
  std::optional<std::string> sessionLayoutOverride() const override { return std::nullopt; }
  std::vector<std::string> sessionExcludedWindowTitles() const override { return {}; }
};

struct RigOptions {
  std::vector<std::string> features;  // loaded feature plugins
  std::map<std::string, PreferenceValue> stored;
  std::vector<Screen> screens;
  LoginItems* loginItems = nullptr;
  PluginPaneSource* plugins = nullptr;
  std::optional<BrowserConnectionEnvironment> browser;
};

class SettingsWindowRig {
 public:
  explicit SettingsWindowRig(RigOptions options = {});
  ~SettingsWindowRig();

  std::filesystem::path folder;
  std::filesystem::path file;
  QtMainLoop& loop() { return *loop_; }
  JsonFilePreferences& preferences() { return *preferences_; }
  SwitcherSettings& settings() { return *settings_; }
  SettingsWindow& window() { return window_; }
  RecordingNeighbours& neighbours() { return neighbours_; }
  const Workspace& workspace() const { return *desktop_; }
  std::string fileText() const;

  // An answer to the next alert that shows: it may look at the dialog and
  // edit its entries, then names the button to press.
  using Step = std::function<std::string(QDialog&)>;
  void script(std::vector<Step> steps);
  // Messages of the alerts seen so far, in order.
  std::vector<std::string> alertsSeen;
  bool scriptDone() const { return steps_.empty(); }

  // Saves the window (as shown now) under build/settings-images/<name>.png.
  void snapshot(const std::string& name);

 private:
  void answer();

  test::MapPluginSettings plugins_;
  RigScreens screens_;
  NoSession session_;
  std::unique_ptr<QtMainLoop> loop_;
  std::unique_ptr<JsonFilePreferences> preferences_;
  std::unique_ptr<SwitcherSettings> settings_;
  RecordingNeighbours neighbours_;
  std::unique_ptr<SettingsChangeHandlers> handlers_;
  std::shared_ptr<SimDesktop> desktop_;
  SettingsWindow window_;
  std::deque<Step> steps_;
  int answered_ = 0;
  std::optional<TimerId> answering_;
};

// The button of a dialog with this title; null when none.
QPushButton* buttonTitled(QWidget& widget, const std::string& title);

}  // namespace velkor::testing
