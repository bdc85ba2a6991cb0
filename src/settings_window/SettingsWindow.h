#pragma once
// The settings window: one window with the General, Plugins, Profiles,
// Browser, Permissions and Sidebar tabs. Every control runs its change
// handler; the window reads each setting afresh whenever it is built. It is
// reused while open and built anew after it was closed.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/SwitcherNeighbours.h"
#include "foundation/MainLoop.h"
#include "platform/LoginItems.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"
#include "settings/SettingsChangeHandlers.h"
#include "settings/SwitcherSettings.h"
#include "settings_window/BrowserConnectionActions.h"
#include "settings_window/PluginPaneSource.h"
#include "settings_window/QtSettingControls.h"
#include "settings_window/SettingsSheets.h"
#include "settings_window/SwitcherAlerts.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QWidget;

namespace velkor {

struct SettingsWindowEnvironment {
  SwitcherSettings& settings;
  SettingsChangeHandlers& handlers;
  MainLoop& loop;
  const Screens& screens;
  const Workspace& workspace;
  LoginItems* loginItems = nullptr;  // none: the checkbox says unavailable
  std::function<std::optional<Screen>()> switcherScreen;
  std::function<bool()> accessibilityTrusted;
  std::function<bool()> shortcutTapActive;
  // Whether the updater checks by itself; none when updates are not configured.
  std::function<std::optional<bool>()> automaticUpdateChecks;
  // The previews' own switches, which also forget the images they keep; none:
  // the two checkboxes only store their setting.
  std::function<void(bool)> changeWindowThumbnails;
  std::function<void(bool)> changeSavedPreviews;
  PluginPaneSource* plugins = nullptr;  // none: the Plugins pane lists nothing
  // Told the Plugins pane's status line each time the pane is drawn (the
  // program's diagnostics).
  std::function<void(const std::string&)> pluginStatusShown;
  // Told where each alert's pull-downs are (the program's diagnostics).
  std::function<void(const std::string&)> alertLayoutShown;
  SettingsSheetHooks sheets;
  // None: the Browser tab's buttons stay off.
  std::optional<BrowserConnectionEnvironment> browser;
};

class SettingsWindow final : public SwitcherSettingsWindow {
 public:
  SettingsWindow();
  ~SettingsWindow() override;
  SettingsWindow(const SettingsWindow&) = delete;
  SettingsWindow& operator=(const SettingsWindow&) = delete;

  // Before this the window does nothing.
  void attach(SettingsWindowEnvironment environment);

  // SwitcherSettingsWindow
  void showPreferences() override;
  void showPermissions() override;
  void refreshPermissionStatus() override;
  void refreshDisplayChoices() override;

  // Another program destroyed `lost` on the display (it is closed next): when
  // it is this window, the next showing is on the tab it was on.
  void lostElsewhere(const QWidget& lost);

  void refreshFeatureControls();
  // The profiles whose shortcut the program does not take now, one line each
  // naming the profile and why; shown in the Profiles tab, at once when open,
  // after the faults of the stored profiles.
  void setShortcutProblems(std::vector<std::string> lines);
  // The stored profiles were read again: their faults show at once.
  void refreshProfileFaults() { setShortcutProblems(shortcutProblems_); }
  void refreshPluginSettings();
  // Settings changed outside the window (another program edited them): an
  // open window shows them, on the tab it was on.
  void settingsChangedElsewhere();
  void refreshLoginStatus();
  // The login checkbox's action.
  void changeLogin();
  // The thumbnails and remembered-previews checkboxes' actions.
  void changeWindowThumbnails();
  void changeSavedPreviews();

  SwitcherAlerts* alerts() { return alerts_.get(); }
  BrowserConnectionActions* browserActions() { return browserActions_.get(); }
  SettingsSheets* sheets() { return sheets_.get(); }

  // The controls of the newest window (null before the first build).
  QWidget* window() const { return window_.get(); }
  QTabWidget* tabs() const { return tabs_; }
  SettingControl* persistSearchControl() { return persistSearch_.get(); }
  // A control by its action message ("changeDirectSearch:"); null when none.
  SettingControl* control(const std::string& actionMessage) const;
  QPushButton* button(const std::string& title) const;
  const std::vector<QLabel*>& permissionDetailLabels() const { return permissionDetails_; }
  QLabel* permissionSummary() const { return permissionSummary_; }
  QLabel* profileDisabledHint() const { return profileDisabledHint_; }
  QScrollArea* pluginList() const { return pluginList_; }
  QLabel* pluginStatus() const { return pluginStatus_; }
  // Rebuilds so far (tests: a second showing reuses the window).
  int builds() const { return builds_; }

 private:
  void build();
  // The panes, each a page of its own laid out by Qt.
  QWidget* generalPane();
  QWidget* pluginsPane();
  QWidget* profilesPane();
  QWidget* browserPane();
  QWidget* permissionsPane();
  QWidget* sidebarPane();
  // As large as its contents ask, at most the switcher screen's visible frame;
  // the pages scroll in what is left.
  void fitToScreen();
  void bringForward(bool initially);

  CheckBoxControl* checkBox(QWidget* page, const char* title, bool on, const std::string& action);
  PopUpControl* popUp(QWidget* page, const std::string& action);
  // Runs the handler of a settings control.
  void perform(const std::string& actionMessage, SettingControl& control);

  std::optional<SettingsWindowEnvironment> env_;
  // Work posted for later checks that the window is still there.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<SwitcherAlerts> alerts_;
  std::unique_ptr<SettingsSheets> sheets_;
  std::unique_ptr<BrowserConnectionActions> browserActions_;
  std::unique_ptr<QWidget> window_;
  QTabWidget* tabs_ = nullptr;
  int builds_ = 0;
  // The tab of a window lost to another program, for its next showing.
  std::optional<int> lostTab_;

  // Controls of the newest window, owned here; their widgets belong to it.
  std::vector<std::unique_ptr<SettingControl>> owned_;
  std::vector<std::pair<std::string, SettingControl*>> byAction_;
  std::unique_ptr<CheckBoxControl> login_;
  CheckBoxControl* thumbnails_ = nullptr;
  CheckBoxControl* savedPreviews_ = nullptr;
  PopUpControl* display_ = nullptr;
  PopUpControl* layout_ = nullptr;
  QLabel* permissionSummary_ = nullptr;
  QPushButton* manageProfiles_ = nullptr;
  QPushButton* gestures_ = nullptr;
  QLabel* profileDisabledHint_ = nullptr;
  std::vector<std::string> shortcutProblems_;
  QLabel* shortcutProblemsLabel_ = nullptr;
  CheckBoxControl* directSearch_ = nullptr;
  CheckBoxControl* learnSearch_ = nullptr;
  std::unique_ptr<CheckBoxControl> persistSearch_;
  std::vector<QLabel*> permissionDetails_;
  std::vector<SettingControl*> sidebarPopUps_;
  CheckBoxControl* sidebarPreviews_ = nullptr;
  CheckBoxControl* sidebarLargePreviews_ = nullptr;
  QWidget* pluginView_ = nullptr;  // holds the Plugins pane
  QWidget* pluginPane_ = nullptr;
  QScrollArea* pluginList_ = nullptr;
  QLabel* pluginStatus_ = nullptr;
  // The Plugins pane's controls, rebuilt with it.
  std::vector<std::unique_ptr<SettingControl>> pluginControls_;
};

}  // namespace velkor
