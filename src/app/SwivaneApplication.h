#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/DesktopBackend.h"
#include "app/ProgramLoop.h"
#include "app/SwitcherPanelComposition.h"
#include "core/LaunchOptions.h"
#include "core/Switcher.h"
#include "core/SwitcherInput.h"
#include "core/SwitcherTrackingAdapter.h"
#include "foundation/Executors.h"
#include "foundation/GlobalPools.h"
#include "platform/Launcher.h"
#include "platform/Preferences.h"
#include "platform/x11/X11InputEventSource.h"

namespace velkor {

class ActivationController;
class ActivationWiring;
class ActivationWindowActionsPort;
class ColdSpaceActivation;
class ModelOpenWindowsSource;
class FileManagerReveal;
class PluginController;
class PluginRuns;
class PluginPaneAdapter;
class BrowserTabPictures;
class PanelImages;
class QtQuickLookPanel;
class QuickLook;
class SwitcherPreviewsPort;
class WindowPreviews;
class QtStatusMenu;
class QtSwitcherPanel;
class SessionSearch;
class SettingsWatch;
class SpaceMoves;
class SpaceSwitchHelper;
class SwitcherSpaceMoveHost;
class StatusMenuModel;
class SwitcherActivationPort;
class SwitcherColdSpaceHost;
class SwitcherInputTap;
class SwivanePanelInteraction;
class SwitcherWindowActionHost;
class SwivaneBrowserBridge;
class SwivaneComposition;
class BrowserTabs;
class SwivaneInputHost;
class SwivaneInputWiring;
class SwivaneSettings;
class InstanceLock;
class TrackpadGestures;
class WindowActions;
class WindowGroups;
class WindowCommands;
class QtWindowGroupDialogs;
class Sidebar;
class X11InputEventSource;

// The one application object of Swivane: the controller over a desktop
// backend (the X display, or a simulated desktop with --sim-scenario), and on
// the X display its Qt panel, keyboard, search and window activation.
class SwivaneApplication {
 public:
  struct Start {
    std::unique_ptr<SwivaneApplication> app;
    // The program's exit status when there is no application to run: 1 when it
    // cannot run (the reason is on standard error), 0 when the request was
    // handed to the instance already running on this display.
    int exitStatus = 1;
  };
  // Builds and starts everything the command line asks for.
  static Start start(const std::vector<std::string>& args);
  // start() for callers that only need the application; null without one.
  static std::unique_ptr<SwivaneApplication> open(const std::vector<std::string>& args);
  ~SwivaneApplication();
  SwivaneApplication(const SwivaneApplication&) = delete;
  SwivaneApplication& operator=(const SwivaneApplication&) = delete;

  // Runs the main loop until quit().
  void run();
  void quit();

  MainLoop& loop() { return programLoop_->mainLoop(); }

  // The window actions that move the selected window between desktops
  // ("space-next", "space-previous", "space-choose"), as the plugin window
  // actions name them. False for other names and without an X display.
  bool windowSpaceAction(const std::string& name);
  // The program's background executors (benchmarks and tests put work beside its own).
  const Executors& executors() const { return *executors_; }
  const std::shared_ptr<Switcher>& switcher() const { return switcher_; }
  // The edge sidebar; none without the X display.
  std::shared_ptr<Sidebar> sidebar() const;
  // The switcher's browser tabs (tab rows, refreshes, cached tab pictures).
  const std::shared_ptr<BrowserTabs>& browserTabs() const { return browserTabs_; }

 private:
  SwivaneApplication() = default;
  bool build(const std::vector<std::string>& args);
  // One instance per user and display: false when another one runs (the
  // request, if any, was handed to it).
  bool claimInstance();
  void performLaunchRequest(const std::string& request);
  void buildX11Session(SwitcherNeighbours& neighbours);
  void attachX11Session();
  void buildStatusMenu();
  void attachWindowGroups();
  void attachPluginRuns();
  void buildPreviews();
  // The profiles changed while running: grab their shortcuts instead.
  void regrabShortcuts();
  void statusMenuCommand(const std::string& action);
  void queueLaunchActions();
  // What plugin state changes reach in the rest of the program.
  void attachPlugins();
  void buildWindowCommands();

  // The keyboard and the panel on the X display: the panel draws the session,
  // the input filter opens and drives it, and the keyboard is grabbed while a
  // session is open. Declared in the order they are built.
  struct X11Session {
    std::unique_ptr<X11InputEventSource> source;
    std::unique_ptr<Launcher> launcher;
    // Windows on another desktop: its desktop is shown, then the window found.
    std::unique_ptr<SpaceSwitchHelper> coldHelper;
    // The window groups' dialogs and the file manager of plugins' "reveal";
    // they outlive the groups and the plugin runs, which are the composition's.
    std::unique_ptr<QtWindowGroupDialogs> groupDialogs;
    std::unique_ptr<FileManagerReveal> fileManager;
    // The panel, input, search, activation, desktop moves, window groups and
    // plugin runs, as the composition builds them over any desktop.
    std::unique_ptr<SwivaneComposition> composition;
    // The status item: its menu and the Open Windows list behind it.
    std::unique_ptr<ModelOpenWindowsSource> openWindows;
    std::shared_ptr<StatusMenuModel> statusModel;
    std::unique_ptr<QtStatusMenu> statusMenu;
    // Profile and feature changes while running.
    std::unique_ptr<SettingsWatch> settingsWatch;
    // The shortcuts last handed to the source.
    std::vector<GrabbedShortcut> shortcuts;
    // The settings window; made before the controller, joined to it after.
    // The Plugins pane's view of the plugins; outlives the settings window.
    std::unique_ptr<PluginPaneAdapter> pluginPane;
    std::unique_ptr<SwivaneSettings> settings;
    // The edge sidebar; made before the controller, joined to it after.
    std::shared_ptr<Sidebar> sidebar;
    ~X11Session();
  };

  // Declared in the order they are built: each part goes before the parts it
  // reaches, and so outlives them.
  LaunchOptions options_;
  bool handedOff_ = false;
  std::unique_ptr<ProgramLoop> programLoop_;
  // Serves later instances' requests; its thread posts to the loop.
  std::unique_ptr<InstanceLock> instance_;
  std::unique_ptr<GlobalPools> pools_;
  std::optional<Executors> executors_;
  std::optional<DesktopBackend> desktop_;
  std::unique_ptr<Preferences> preferences_;
  // The loaded plugins: every feature query reads them.
  std::shared_ptr<PluginController> plugins_;
  std::optional<SwitcherPlatform> platform_;
  // Outlives the controller, whose destructor still reaches it.
  std::unique_ptr<SwitcherTrackingAdapter> tracking_;
  SwitcherNeighbours neighbours_;
  // Reached by the controller (browser tabs), so built before it.
  std::unique_ptr<SwivaneBrowserBridge> browserBridge_;
  std::shared_ptr<BrowserTabs> browserTabs_;
  // Live thumbnails and remembered previews (on every desktop).
  std::shared_ptr<WindowPreviews> previews_;
  std::unique_ptr<X11Session> x11_;
  std::unique_ptr<SwitcherPreviewsPort> previewsPort_;
  std::shared_ptr<Switcher> switcher_;
  // Trackpad swipes; stopped before the controller goes.
  std::shared_ptr<TrackpadGestures> trackpad_;
  // velkorctl's service; follows the "command-line" feature.
  std::shared_ptr<WindowCommands> windowCommands_;
};

}  // namespace velkor
