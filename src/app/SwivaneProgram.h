#pragma once
// The whole of Swivane over any desktop backend and the main loop, executors,
// preferences and input source it is given: the plugins, the trackers, the
// browser bridge and tabs, the previews, the session composition (panel,
// input, search, activation, desktop moves, window groups, plugin runs), the
// status item with Open Windows, the settings window, the edge sidebar, the
// controller, velkorctl's window commands, the trackpad, the plugin hooks,
// the settings watch and the shortcut grabs. The process (arguments, the X
// connection, the one-instance lock, the pools, the preferences file) builds
// it over the X display or a simulated desktop; the test rigs over theirs.
// What only the X display has (panel hints, the bell, the session's keyboard
// grab, the shortcut grabs) is handed in and may be absent.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/SwivaneComposition.h"
#include "bridge/BrowserBridgeLauncher.h"
#include "gestures/TrackpadGestures.h"
#include "plugins/PluginController.h"
#include "sidebar/SidebarController.h"

namespace velkor {

class FileManagerReveal;
class ModelOpenWindowsSource;
class PluginFolderWatch;
class PluginPaneAdapter;
class PluginPaneSource;
class Sidebar;
class SettingsWatch;
class SpaceSwitchHelper;
class StatusMenuModel;
class SwitcherPreviewsPort;
class SwitcherBrowserBridge;
class SwivaneSettings;
class ToolkitWindowLoss;
class UnknownSettingValues;
class WindowCommands;

// The status item over its model; `command` gets the fixed commands' actions
// ("quit", "showPreferences", ...).
using StatusItemFactory = std::function<std::unique_ptr<SwitcherStatusItem>(
    std::shared_ptr<StatusMenuModel> model, std::function<void(const std::string& command)> command)>;

struct SwivaneProgramInputs {
  SwivaneProgramInputs(const DesktopBackend& desktop, MainLoop& loop, Executors executors, Preferences& preferences,
                       InputEventSource& input, Launcher& launcher)
      : desktop(desktop),
        loop(loop),
        executors(std::move(executors)),
        preferences(preferences),
        input(input),
        launcher(launcher) {}

  const DesktopBackend& desktop;
  MainLoop& loop;
  Executors executors;
  Preferences& preferences;
  // The keyboard and mouse: the X display's, or a simulated source.
  InputEventSource& input;
  Launcher& launcher;
  SwitcherPaths paths;
  PluginPaths pluginPaths;
  // What the controller, the trackers and the panel read of features in place
  // of the loaded plugins (the tests' fixed set); none: the plugins.
  std::shared_ptr<PluginSettingsSource> features;
  // The browser bridge's sockets and records; none: no bridge, the tabs are
  // `browserTabs` (which may be none too).
  std::optional<BrowserBridgePaths> bridgePaths;
  std::function<std::shared_ptr<BrowserTabs>()> browserTabs;
  // The search's collation.
  std::string locale = "en_US";
  int32_t ownPID = 0;
  // Whether the input's mouse events carry where they happened (the X
  // display's do); else the sidebar reads the pointer.
  bool mouseEventLocations = true;
  // --diagnostics: lines on standard error tests wait for.
  bool diagnostics = false;
  // Whether changes of the plugin folder are followed (the running program;
  // tests on virtual time look at it themselves).
  bool watchPluginFolder = false;
  // The status menu's version line.
  std::string versionTitle = "Velkor";
  // velkorctl beside the program.
  std::string windowCommandsClient;
  // A simulated run's name: its command-line service is published under it,
  // not under the display's name, which stays the display's instance's.
  std::string simulatedRun;
  // The trackpad helper; none: no trackpad swipes.
  std::optional<TrackpadHelperCommand> trackpadHelper;
  // Shows a window's desktop before the window is looked for there; none:
  // the program's own over the desktop's Spaces; a null one: windows on other
  // desktops are activated as any other.
  std::optional<ColdSpaceHelper*> desktopSwitch;
  // One line for standard error (and the system log); none: silent.
  std::function<void(const std::string& line)> errorLine;

  // Off the X display these are none.
  PanelNativeWindow nativeWindow;
  // The window actions' and the sidebar's refusal sound.
  std::function<void()> beep;
  std::function<void(bool open)> keyboardGrab;
  // Grabs the configured profiles' shortcuts; called with every profile
  // change (the callee skips an unchanged set).
  std::function<void(const std::vector<SwitcherProfile>& profiles)> setShortcuts;
  // Whether some profile's shortcut is taken now; none: whenever a profile is
  // configured.
  std::function<bool()> shortcutTaken;
  // The status menu's "Quit".
  std::function<void()> quit;
  // Hears of the program's windows that another program destroyed on the
  // display; none off the X display.
  std::shared_ptr<ToolkitWindowLoss> windowLoss;

  // Views of the caller's own in place of the Qt ones (the tests' recording
  // ones); none: the Qt panel, sidebar panels, status menu and group dialogs.
  std::optional<OwnSwitcherPanel> ownPanel;
  SidebarSurfaceFactory sidebarSurfaces;
  StatusItemFactory statusItem;
  WindowGroupDialogs* groupDialogs = nullptr;
};

// Declared in the order they are built: each part outlives the parts after it
// that reach it.
class SwivaneProgram {
 public:
  // Builds every part and the controller and joins them; start() runs it.
  explicit SwivaneProgram(SwivaneProgramInputs inputs);
  ~SwivaneProgram();
  SwivaneProgram(const SwivaneProgram&) = delete;
  SwivaneProgram& operator=(const SwivaneProgram&) = delete;

  // The controller starts (plugins, features, the event filter), then the
  // trackpad and the scripted desktop's clock; the shortcuts are grabbed again
  // for the profiles it read.
  void start();
  // The trackpad helper and the plugins stop; before the background work does.
  void stop();
  // velkorctl's socket and the controller go; their teardown still reaches
  // every other part, which goes with the program.
  void dropController();

  // Trackpad swipes through `helper`, in place of any before; start() makes
  // them with the inputs' helper.
  void attachTrackpad(TrackpadHelperCommand helper);
  // A status menu command, as its item hands it over.
  void statusMenuCommand(const std::string& action);
  // True when the settings window is on the display afterwards.
  bool showSettings();
  // The plugins, and the Plugins pane's view of them, by which texts name a
  // plugin's switch.
  PluginController& pluginController() { return *plugins; }
  const PluginPaneSource* pluginsAsShown() const;
  // The parts are declared in the order they are built, so the access
  // changes along the way: public are the parts the application and the
  // test rigs reach; the rest is the program's own.
 private:
  SwivaneProgramInputs inputs;
  std::shared_ptr<PluginController> plugins;
  // What the controller reads of features: `inputs.features` or `plugins`.
  PluginSettingsSource* features = nullptr;
  std::optional<SwitcherPlatform> platform;

 public:
  SwitcherNeighbours neighbours;
  // Outlives the controller, whose destructor still reaches it.
  std::unique_ptr<SwitcherTrackingAdapter> tracking;

 private:
  std::unique_ptr<SwitcherBrowserBridge> browserBridge;

 public:
  std::shared_ptr<BrowserTabs> browserTabs;
  // Live thumbnails and remembered previews; none without window images.
  std::shared_ptr<WindowPreviews> previews;

 private:
  std::unique_ptr<SpaceSwitchHelper> desktopSwitch;
  // The window groups' dialogs and the file manager of plugins' "reveal";
  // they outlive the groups and the plugin runs, which are the composition's.
  std::unique_ptr<WindowGroupDialogs> groupDialogs;
  std::unique_ptr<FileManagerReveal> fileManager;

 public:
  std::unique_ptr<SwivaneComposition> composition;
  // The status item: its menu and the Open Windows list behind it.
  std::unique_ptr<ModelOpenWindowsSource> openWindows;
  std::shared_ptr<StatusMenuModel> statusModel;

 private:
  std::unique_ptr<SwitcherStatusItem> statusItem;
  // The settings window; made before the controller, joined to it after.
  // The Plugins pane's view of the plugins; outlives the settings window.
  std::unique_ptr<PluginPaneAdapter> pluginPane;

 public:
  std::unique_ptr<SwivaneSettings> settings;
  // The edge sidebar; made before the controller, joined to it after.
  std::shared_ptr<Sidebar> sidebar;

 private:
  std::unique_ptr<SwitcherPreviewsPort> previewsPort;

 public:
  std::shared_ptr<Switcher> switcher;
  // Profile and feature changes while running.
  std::unique_ptr<SettingsWatch> settingsWatch;

 private:
  Preferences::ObserverToken writeFailures = 0;

 public:
  // Trackpad swipes; stopped before the controller goes.
  std::shared_ptr<TrackpadGestures> trackpad;

 private:
  // velkorctl's service; follows the "command-line" feature.
  std::shared_ptr<WindowCommands> windowCommands;
  // The feature's switch changed outside the window (the settings file edited).
  std::optional<Preferences::ObserverToken> windowCommandsSwitch;
  // Unknown stored values of closed-choice settings, said once each.
  std::shared_ptr<UnknownSettingValues> unknownValues;
  std::optional<Preferences::ObserverToken> unknownValuesWatch;
  // Changes of the plugin folder, while `inputs.watchPluginFolder`.
  std::shared_ptr<PluginFolderWatch> pluginFolderWatch;

  // The shortcuts of the profiles configured now.
  void grabShortcuts();
  void buildStatusMenu();
  void buildSidebar();
  void attachSidebar();
  void attachSettings();
  void attachPlugins();
  void attachPluginRuns();
  void attachWindowGroups();
  void buildWindowCommands();
  void reportWriteFailures();
  // Says on standard error and in a toast which settings hold a value they
  // do not know: after start, and whenever the file changes one.
  void reportUnknownValues();
  // A line on standard error and, unless empty, `toast` in a status toast.
  void notice(const std::string& line, const std::string& toast);
  void errorLine(const std::string& line) const;
  // Says on standard error, and in the Profiles tab, what is wrong with the
  // stored profiles, each time that changes.
  void reportProfileFaults();

  // The profile faults said last.
  std::optional<std::string> reportedProfileFaults_;
};

}  // namespace velkor
