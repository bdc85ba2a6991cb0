#include "app/SwivaneProgram.h"

#include <algorithm>
#include <filesystem>

#include <QIcon>
#include <QImage>

#include "activation/ActivationWiring.h"
#include "activation/SpaceSwitchHelper.h"
#include "app/OpenWindowsHooks.h"
#include "previews/qt/PanelImages.h"
#include "app/PluginFolderWatch.h"
#include "app/PluginPaneAdapter.h"
#include "app/PluginSessionRefresh.h"
#include "plugins/qt/QtPluginDialogs.h"
#include "window_groups/qt/QtWindowGroupDialogs.h"
#include "core/SettingsWatch.h"
#include "app/SidebarWiring.h"
#include "browser_tabs/SwitcherBrowserBridge.h"
#include "app/SwivaneInputHost.h"
#include "app/SwivaneInputWiring.h"
#include "app/SwivanePluginRuns.h"
#include "app/SwivaneSettings.h"
#include "app/ToolkitWindowLoss.h"
#include "app/TrackpadWiring.h"
#include "browser_tabs/BrowserTabs.h"
#include "core/ModelOpenWindowsSource.h"
#include "core/SessionSearch.h"
#include "core/StatusMenuModel.h"
#include "core/SwitcherInputTap.h"
#include "panel/qt/QtDisplayScale.h"
#include "panel/qt/QtStatusMenu.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "platform/PreferenceReaders.h"
#include "platform/dbus/FileManagerReveal.h"
#include "platform/linux/DisplayName.h"
#include "platform/PreferencesTexts.h"
#include "platform/linux/JsonFilePreferences.h"
#include "settings/FeatureIds.h"
#include "window_groups/WindowGroupStore.h"
#include "previews/QuickLook.h"
#include "previews/SwitcherPreviewsPort.h"
#include "previews/WindowPreviews.h"
#include "settings_window/SettingsWindow.h"
#include "sidebar/qt/QtSidebarSurface.h"
#include "settings/SettingsTexts.h"
#include "settings/UnknownSettingValues.h"
#include "settings/UserDefaultsKeys.h"
#include "spaces/SpaceMembershipReader.h"
#include "window_commands/WindowCommands.h"
#include "window_groups/WindowGroups.h"

namespace velkor {
namespace {

// The texts of each row or tile a scene draws ("title / detail"), rows
// joined by " | ", in the scene's order.
void collectRowTexts(const PanelNode& node, std::string& rows, std::string* row) {
  std::string own;
  const bool isRow = node.kind == NodeKind::cell && node.tag >= 0 && !row;
  if (isRow) row = &own;
  if (row && node.kind == NodeKind::label && !node.text.empty()) *row += (row->empty() ? "" : " / ") + node.text;
  for (const auto& child : node.children) collectRowTexts(child, rows, row);
  if (isRow) {
    std::replace(own.begin(), own.end(), '\n', ' ');
    rows += (rows.empty() ? "" : " | ") + own;
  }
}

// The running coordinator, as the switcher's tabs read it; one adapter per
// coordinator, so that "the same bridge" keeps its meaning across calls.
BrowserTabs::BridgeSource coordinatorTabBridge(const SwitcherBrowserBridge& bridge) {
  auto cached = std::make_shared<std::shared_ptr<CoordinatorTabBridge>>();
  return [&bridge, cached]() -> std::shared_ptr<BrowserTabBridge> {
    const auto& coordinator = bridge.coordinator();
    if (!coordinator) {
      cached->reset();
      return nullptr;
    }
    if (!*cached || (*cached)->coordinator() != coordinator.get())
      *cached = std::make_shared<CoordinatorTabBridge>(coordinator);
    return *cached;
  };
}

// The panel's hint line lists the bound plugin letters.
LayoutInputSources pluginActionSources(const std::shared_ptr<PluginController>& plugins) {
  LayoutInputSources sources;
  std::weak_ptr<PluginController> weak = plugins;
  sources.pluginActions = [weak] {
    std::vector<PluginActionBinding> bindings;
    if (auto p = weak.lock())
      for (const auto& [letter, bound] : p->plugins)
        bindings.push_back({letter[0], bound.file, p->actionEnabled(bound.file)});
    return bindings;
  };
  return sources;
}

}  // namespace

SwivaneProgram::SwivaneProgram(SwivaneProgramInputs given) : inputs(std::move(given)) {
  const DesktopBackend& desktop = inputs.desktop;
  MainLoop& loop = inputs.loop;
  plugins = PluginController::create(inputs.pluginPaths, inputs.preferences, inputs.executors);
  features = inputs.features ? inputs.features.get() : static_cast<PluginSettingsSource*>(plugins.get());
  neighbours.plugins = plugins.get();
  auto writeError = [this](const std::string& line) { errorLine(line); };
  platform.emplace(SwitcherPlatform{*desktop.workspace,
                                    *desktop.accessibility,
                                    *desktop.windowServer,
                                    *desktop.kernel,
                                    *desktop.screens,
                                    desktop.spaces,
                                    nullptr,
                                    inputs.ownPID,
                                    writeError,
                                    [writeError](const std::string& line) { writeError(line + "\n"); },
                                    {}});
  tracking = std::make_unique<SwitcherTrackingAdapter>(*platform, inputs.executors, inputs.preferences, *features);

  if (inputs.bridgePaths) {
    browserBridge = std::make_unique<SwitcherBrowserBridge>(loop, *desktop.workspace, *inputs.bridgePaths);
    browserTabs = std::make_shared<BrowserTabs>(
        BrowserTabsPlatform{*desktop.workspace, *desktop.kernel, *desktop.screens, inputs.preferences,
                            *desktop.accessibility, *desktop.windowServer, desktop.spaces},
        inputs.executors, browserBridge.get(), coordinatorTabBridge(*browserBridge));
    browserTabs->safariHelper = browserBridge->paths().programFolder + "/VelkorSafariHelper";
  } else if (inputs.browserTabs) {
    browserTabs = inputs.browserTabs();
  }
  neighbours.browserTabs = browserTabs.get();
  if (desktop.capture)
    previews = WindowPreviews::create(
        WindowPreviewsPlatform{PreviewDesktop{*desktop.accessibility, *desktop.windowServer, *desktop.kernel,
                                              *desktop.workspace, SpaceMembershipReader::create(desktop.spaces)},
                               *desktop.capture, inputs.preferences,
                               [writeError](const std::string& line) { writeError(line + "\n"); }},
        inputs.executors);

  // The icon theme the desktop's settings name; Qt's own choice otherwise.
  if (!inputs.ownPanel && desktop.iconTheme)
    if (auto theme = desktop.iconTheme()) QIcon::setThemeName(QString::fromStdString(*theme));
  ColdSpaceHelper* coldHelper = nullptr;
  if (inputs.desktopSwitch) {
    coldHelper = *inputs.desktopSwitch;
  } else {
    desktopSwitch = std::make_unique<SpaceSwitchHelper>(desktop.spaces);
    coldHelper = desktopSwitch.get();
  }
  composition = std::make_unique<SwivaneComposition>(
      SwivaneCompositionInputs{desktop, loop, inputs.executors, inputs.preferences, *features, *tracking, inputs.input,
                               inputs.launcher, previews, browserTabs, pluginActionSources(plugins), inputs.locale,
                               coldHelper, inputs.nativeWindow, inputs.beep, inputs.keyboardGrab, inputs.ownPanel});
  composition->fillNeighbours(neighbours);
  // An icon theme chosen while we run: the themed icons are looked up again.
  if (desktop.onIconThemeChange && composition->drawn.images) {
    PanelImages* themed = composition->drawn.images.get();
    desktop.onIconThemeChange(
        [themed, name = desktop.iconTheme] { themed->changeIconTheme(name ? name().value_or("") : std::string()); });
  }
  buildStatusMenu();
  neighbours.statusItem = statusItem.get();
  pluginPane = std::make_unique<PluginPaneAdapter>(plugins);
  settings = std::make_unique<SwivaneSettings>();
  neighbours.settingsWindow = &settings->window();
  buildSidebar();
  neighbours.sidebar = sidebar.get();
  if (previews) {
    previewsPort = std::make_unique<SwitcherPreviewsPort>(previews, composition->drawn.quickLook);
    neighbours.previews = previewsPort.get();
  }

  switcher =
      Switcher::create(inputs.paths, inputs.preferences, *features, *platform, inputs.executors, neighbours, *tracking);
  tracking->attach(switcher);
  switcher->setDiagnostics(inputs.diagnostics);
  // Tests wait for this line instead of guessing how long a list takes.
  // The line before it names the rows the list holds, in order, and how many
  // the filter could not decide.
  // Before them, the windows whose last previews are remembered.
  if (inputs.diagnostics)
    switcher->onSessionComplete = [writeError, weak = std::weak_ptr<Switcher>(switcher),
                                   remembered = std::weak_ptr<WindowPreviews>(previews)] {
      if (auto p = remembered.lock()) {
        std::vector<uint32_t> windows;
        for (const auto& [key, entry] : p->savedWindowPreviews().entries) windows.push_back(key.windowID);
        std::sort(windows.begin(), windows.end());
        std::string line = "Velkor previews: remembered " + std::to_string(windows.size()) + ":";
        for (uint32_t window : windows) line += " " + std::to_string(window);
        writeError(line + "\n");
      }
      if (auto s = weak.lock()) {
        std::string rows;
        for (const auto& row : s->session().items) {
          std::string title = row.title;
          std::replace(title.begin(), title.end(), '\n', ' ');
          rows += (rows.empty() ? "" : " | ") + title;
        }
        writeError("Velkor session: rows " + rows + " (" + std::to_string(s->session().filterUnknownCount) +
                   " unknown)\n");
      }
      writeError("Velkor session: window list complete\n");
    };
  // The rows the panel drew with their texts, once each session's list is
  // complete and again whenever they change: tests read the marks from here.
  if (inputs.diagnostics && composition->drawn.panel) {
    QtSwitcherPanel* drawn = composition->drawn.panel.get();
    auto told = std::make_shared<std::pair<Uuid, std::string>>();
    drawn->onRowsRendered.add([writeError, drawn, told, weak = std::weak_ptr<Switcher>(switcher)] {
      auto s = weak.lock();
      if (!s || !s->session().windowsLoaded || !drawn->lastScene()) return;
      std::string rows;
      collectRowTexts(drawn->lastScene()->root, rows, nullptr);
      if (told->first == s->session().sessionID && told->second == rows) return;
      *told = {s->session().sessionID, rows};
      writeError("Velkor panel: rows " + rows + "\n");
    });
  }
  if (previews) previews->attach(switcher);
  if (browserTabs) browserTabs->attach(switcher, {}, nullptr);
  if (browserBridge) {
    std::weak_ptr<BrowserTabs> followingTabs = browserTabs;
    browserBridge->onTabsChanged = [followingTabs] {
      if (auto tabs = followingTabs.lock()) tabs->followTabChange();
    };
  }

  WindowGroupDialogs* dialogs = inputs.groupDialogs;
  if (!dialogs && !inputs.ownPanel) {
    SwitcherPanelView* panel = composition->panel;
    groupDialogs = std::make_unique<QtWindowGroupDialogs>([panel, screens = inputs.desktop.screens] {
      return QtDisplayScale::scaled(*screens, panel->switcherScreen());
    });
    dialogs = groupDialogs.get();
  }
  // A refused close's alert runs where the groups' alerts run; without such
  // dialogs the window actions' own toast says it.
  std::function<WindowGroupDialogs*()> alertDialogs;
  if (dialogs) alertDialogs = [dialogs] { return dialogs; };
  std::function<void(const std::string&)> diagnostics;
  if (inputs.diagnostics) diagnostics = [writeError](const std::string& line) { writeError(line + "\n"); };
  composition->attach(switcher, neighbours, std::move(alertDialogs), diagnostics);
  attachPluginRuns();
  attachSidebar();
  // A listed window destroyed or withdrawn meanwhile (its application quit,
  // closed it or hid it for good) leaves the open session at once, and its
  // remembered preview goes with it.
  if (desktop.onWindowGone) {
    std::weak_ptr<WindowActions> actions = composition->activation->windowActions;
    std::weak_ptr<WindowPreviews> remembered = previews;
    desktop.onWindowGone([actions, remembered](uint32_t window) {
      if (auto a = actions.lock()) a->windowGone(window);
      if (auto p = remembered.lock()) p->forgetWindow(window);
    });
  }
  if (dialogs) composition->attachWindowGroups(switcher, *dialogs, std::move(diagnostics));
  // The menu was built before the controller could say whether Open Windows is on.
  statusModel->setMenuSwitcherEnabled(switcher->settings().featureEnabled(FeatureId::menuSwitcher));
  std::weak_ptr<StatusMenuModel> watchedModel = statusModel;
  settingsWatch = std::make_unique<SettingsWatch>(inputs.preferences, loop, switcher, [watchedModel](bool enabled) {
    if (auto model = watchedModel.lock()) model->setMenuSwitcherEnabled(enabled);
  });
  switcher->onProfilesChanged = [this] { grabShortcuts(); };
  reportWriteFailures();
  reportUnknownValues();
  attachSettings();
  // Set before start(), which installs the filter and takes the grabs.
  grabShortcuts();
  buildWindowCommands();
  attachPlugins();
  if (browserBridge) {
    Preferences* prefs = &inputs.preferences;
    browserBridge->attachSwitcher(
        switcher, neighbours.search,
        [prefs] { return readBool(prefs->get("browser.search.keepConnected")).value_or(false); },
        [writeError](const std::string& line) { writeError(line + "\n"); });
  }
}

SwivaneProgram::~SwivaneProgram() {
  if (writeFailures) inputs.preferences.removeObserver(writeFailures);
  stop();
  dropController();
  // The theme's handler reaches the panel's images.
  if (inputs.desktop.onIconThemeChange && composition && composition->drawn.images)
    inputs.desktop.onIconThemeChange(nullptr);
  if (inputs.desktop.onWindowGone) inputs.desktop.onWindowGone(nullptr);
  // The rest goes in the reverse of the order it was built in.
}

void SwivaneProgram::start() {
  switcher->start();
  if (inputs.trackpadHelper) attachTrackpad(*inputs.trackpadHelper);
  if (inputs.desktop.tick) inputs.loop.addTimer(0.1, true, true, inputs.desktop.tick);
  // start() may have read other profiles from the preferences.
  grabShortcuts();
}

void SwivaneProgram::attachTrackpad(TrackpadHelperCommand helper) {
  trackpad =
      attachTrackpadGestures(switcher, *inputs.desktop.workspace, neighbours, inputs.executors, std::move(helper));
  composition->inputWiring->host->attachTrackpad(trackpad);
}

void SwivaneProgram::stop() {
  trackpad.reset();
  pluginFolderWatch.reset();
  if (plugins) plugins->stop();
}

void SwivaneProgram::dropController() {
  if (windowCommandsSwitch) inputs.preferences.removeObserver(*windowCommandsSwitch);
  windowCommandsSwitch.reset();
  if (unknownValuesWatch) inputs.preferences.removeObserver(*unknownValuesWatch);
  unknownValuesWatch.reset();
  // Its socket goes before the controller its requests reach.
  windowCommands.reset();
  // The controller goes first: its teardown still reaches every neighbour.
  switcher.reset();
}

void SwivaneProgram::reportWriteFailures() {
  // A change the settings file refused is said where the user looks: on
  // standard error and in a toast. Window groups say it in their own toast.
  std::weak_ptr<Switcher> weak = switcher;
  MainLoop& loop = inputs.loop;
  auto line = inputs.errorLine;
  writeFailures =
      inputs.preferences.addFailureObserver([weak, &loop, line](const std::string& key, const PreferencesWrite& write) {
        const std::string text = PreferencesTexts::writeFailure(write.status);
        const std::string toast = PreferencesTexts::writeFailureToast(write.status);
        const bool ownToast = key == WindowGroupStore::key;
        loop.post([weak, line, text, toast, ownToast] {
          if (line) line("Swivane: " + text + "\n");
          if (auto s = weak.lock(); s && !ownToast) s->showStatusToast(toast);
        });
      });
}

void SwivaneProgram::reportUnknownValues() {
  unknownValues = std::make_shared<UnknownSettingValues>();
  std::weak_ptr<UnknownSettingValues> weakValues = unknownValues;
  std::weak_ptr<Switcher> weak = switcher;
  Preferences* preferences = &inputs.preferences;
  auto line = inputs.errorLine;
  // On the main loop, where the toast goes; at start after the controller
  // has started, as the settings file's own notice is.
  auto report = [weakValues, weak, preferences, line] {
    auto values = weakValues.lock();
    if (!values) return;
    auto said = values->check(*preferences);
    if (!said) return;
    if (line)
      for (const std::string& text : said->lines) line("Swivane: " + text + "\n");
    if (auto s = weak.lock()) s->showStatusToast(said->toast);
  };
  MainLoop* loop = &inputs.loop;
  loop->post(report);
  unknownValuesWatch = inputs.preferences.addObserver([loop, report](const std::string& key) {
    if (UnknownSettingValues::watched(key)) loop->post(report);
  });
}

void SwivaneProgram::notice(const std::string& line, const std::string& toast) {
  errorLine("Swivane: " + line + "\n");
  if (switcher && !toast.empty()) switcher->showStatusToast(toast);
}

void SwivaneProgram::errorLine(const std::string& line) const {
  if (inputs.errorLine) inputs.errorLine(line);
}

void SwivaneProgram::grabShortcuts() {
  if (switcher && inputs.setShortcuts) inputs.setShortcuts(switcher->configuredProfiles());
  reportProfileFaults();
}

void SwivaneProgram::reportProfileFaults() {
  if (!switcher) return;
  const std::optional<std::string>& faults = switcher->settings().profileError();
  if (faults == reportedProfileFaults_) return;
  if (faults) {
    std::string line = "Swivane: the switcher profiles in the settings file have faults: " + *faults;
    // A hand-written modifier is the usual cause: the names the file takes.
    if (faults->find(" modifier") != std::string::npos) line += std::string("; ") + SettingsTexts::modifierNames;
    errorLine(line + "\n");
  } else if (reportedProfileFaults_) {
    errorLine("Swivane: the switcher profiles in the settings file are in order again\n");
  }
  reportedProfileFaults_ = faults;
  if (settings) settings->window().refreshProfileFaults();
}

const PluginPaneSource* SwivaneProgram::pluginsAsShown() const { return pluginPane.get(); }

bool SwivaneProgram::showSettings() {
  SettingsWindow& window = settings->window();
  // A window destroyed by another program a moment ago may not have been
  // heard of yet: the display is asked before it is brought forward.
  if (inputs.windowLoss && window.window() && window.window()->isVisible())
    inputs.windowLoss->stillThere(*window.window());
  window.showPreferences();
  QWidget* shown = window.window();
  return shown && shown->isVisible() && (!inputs.windowLoss || inputs.windowLoss->stillThere(*shown));
}

void SwivaneProgram::buildStatusMenu() {
  const DesktopBackend& desktop = inputs.desktop;
  // The controller is made after its status item; the list reads it through this.
  auto current = [this] { return switcher; };
  openWindows = std::make_unique<ModelOpenWindowsSource>(
      ModelOpenWindowsSource::Desktop{*desktop.accessibility, *desktop.workspace, *desktop.kernel,
                                      *desktop.windowServer, desktop.spaces},
      openWindowsHooks(current, *tracking, platform->dock, composition->activation->activation), platform->ownPID);
  statusModel = StatusMenuModel::create(*openWindows, inputs.executors, inputs.versionTitle);
  auto command = [this](const std::string& action) { statusMenuCommand(action); };
  if (inputs.statusItem) {
    statusItem = inputs.statusItem(statusModel, command);
    return;
  }
  auto menu = std::make_unique<QtStatusMenu>(statusModel, command);
  QtStatusMenu* shown = menu.get();
  // Plain window managers have no tray: the settings are then reached from
  // the command line (or the application menu's entry).
  menu->onNoTray([errorLine = inputs.errorLine] {
    if (errorLine)
      errorLine(
          "Swivane: there is no system tray, so the status item is not shown; "
          "Swivane --settings opens the settings\n");
  });
  openWindows->setMenuChangedHandler([shown] { shown->refresh(); });
  if (PanelImages* images = composition->drawn.images.get()) {
    shown->setIcons([images](int32_t pid) { return images->applicationIcon(pid); });
    // An icon that arrives while the menu is open shows at once.
    images->onImagesChanged.add([shown] { shown->refresh(); });
  }
  statusItem = std::move(menu);
}

void SwivaneProgram::statusMenuCommand(const std::string& action) {
  if (action == "quit") {
    if (switcher) switcher->quit();
    if (browserBridge) browserBridge->stop();
    if (windowCommands) windowCommands->shutDown();
    // A fill of Open Windows still running stops with the menu.
    statusModel->menuDidClose();
    if (inputs.quit) inputs.quit();
  } else if (action == "showPreferences") {
    showSettings();
  } else if (action == "loadPlugins") {
    plugins->loadPlugins();
  } else if (action == "openPluginFolder") {
    plugins->openPluginFolder();
  } else if (action == "configureShortcuts") {
    plugins->configureShortcuts();
  }
  // Update checks have nothing to run in this build.
}

void SwivaneProgram::buildSidebar() {
  const DesktopBackend& desktop = inputs.desktop;
  SidebarSurfaceFactory surfaces = inputs.sidebarSurfaces;
  if (!surfaces) {
    PanelImages* images = composition->drawn.images.get();
    surfaces =
        QtSidebarSurface::factory([images](int32_t pid) { return images ? images->applicationIcon(pid) : QImage(); });
  }
  SwitcherPanelView* panel = composition->panel;
  sidebar = makeSidebar(
      SidebarPlatform{*desktop.accessibility, *desktop.workspace, *desktop.kernel, *desktop.windowServer,
                      *desktop.screens, desktop.spaces, inputs.ownPID},
      SidebarWiring{*tracking, platform->dock, previews, [panel] { return panel->switcherScreen(); }, inputs.beep},
      inputs.executors, inputs.diagnostics ? announcingSidebarSurfaces(surfaces) : surfaces);
}

void SwivaneProgram::attachSidebar() {
  velkor::attachSidebar(*sidebar, switcher, *tracking, composition->activation->activation,
                        composition->activation->windowActions);
  SwivaneInputWiring& wiring = *composition->inputWiring;
  wiring.host->attachSidebar(sidebar, inputs.mouseEventLocations);
  // A warped pointer (as xdotool moves it) makes no raw motion: the tick
  // hands a pointer that moved since it last looked to the hover tracking.
  std::weak_ptr<SwitcherInput> input = wiring.input;
  std::weak_ptr<Sidebar> hovered = sidebar;
  const Screens* screens = inputs.desktop.screens;
  auto last = std::make_shared<std::optional<Point>>();
  sidebar->peers().beforeTick = [input, hovered, screens, last] {
    auto side = hovered.lock();
    auto in = input.lock();
    if (!side || !in || side->mode() != SidebarMode::edgeHover) return;
    const Point pointer = screens->pointerLocation();
    if (*last == pointer) return;
    *last = pointer;
    InputEvent moved;
    moved.type = InputEventType::mouseMoved;
    moved.location = pointer;
    in->handle(InputEventType::mouseMoved, moved);
  };
}

void SwivaneProgram::attachSettings() {
  const DesktopBackend& desktop = inputs.desktop;
  std::optional<BrowserConnectionEnvironment> browser;
  if (browserBridge) {
    browser.emplace();
    browser->paths = browserBridge->paths();
    browser->resourcesFolder = browser->paths.programFolder + "/../share/velkor";
    browser->bridge = browserBridge.get();
    browser->launcher = &inputs.launcher;
    browser->workspace = desktop.workspace;
    browser->setKeepConnected = [prefs = &inputs.preferences](bool on) {
      prefs->set("browser.search.keepConnected", on);
    };
    std::weak_ptr<Switcher> toastTarget = switcher;
    browser->showStatusToast = [toastTarget](const std::string& message) {
      if (auto s = toastTarget.lock()) s->showStatusToast(message);
    };
    std::weak_ptr<BrowserTabs> safariTabs = browserTabs;
    browser->loadSafariSearch = [safariTabs] {
      if (auto tabs = safariTabs.lock()) tabs->loadSafariSearch();
    };
    browser->clearSafariSearch = [safariTabs] {
      if (auto tabs = safariTabs.lock()) tabs->clearSafariSearch();
    };
    // No Safari runs on X11; the simulated desktop may script one.
    browser->safari = desktop.connection == nullptr;
    // A simulated run leaves the browsers' registrations to the display's
    // instance: the host they would name is this run's, perhaps another build's.
    browser->registrations = inputs.simulatedRun.empty();
  }
  std::function<void(const std::string&)> pluginStatusShown;
  if (inputs.diagnostics)
    pluginStatusShown = [this](const std::string& text) { errorLine("Velkor plugins pane: " + text + "\n"); };
  // Where each alert's pull-downs are, for the tests that look at them.
  std::function<void(const std::string&)> alertLayoutShown;
  if (inputs.diagnostics) alertLayoutShown = [this](const std::string& line) { errorLine(line + "\n"); };
  settings->attach(
      switcher,
      {inputs.loop, *desktop.screens, *desktop.workspace, composition->drawn.panel.get(), composition->search.get(),
       composition->activation->activationPort.get(), composition->inputWiring->tap.get(),
       dynamic_cast<JsonFilePreferences*>(&inputs.preferences), pluginPane.get(), sidebar, std::move(browser), previews,
       browserTabs, [this](const std::string& line, const std::string& toast) { notice(line, toast); },
       std::move(pluginStatusShown),
       [this] {
         if (inputs.shortcutTaken) return inputs.shortcutTaken();
         return switcher && !switcher->configuredProfiles().empty();
       },
       // A switch edited by hand binds the letters again as one flipped in the window.
       [loaded = std::weak_ptr<PluginController>(plugins)](const std::vector<std::string>& changed) {
         if (auto p = loaded.lock()) p->switchesChangedElsewhere(changed);
       },
       std::move(alertLayoutShown), inputs.simulatedRun.empty(), !inputs.simulatedRun.empty()});
  if (inputs.windowLoss)
    inputs.windowLoss->addOwner([this](QWidget& lost) {
      if (settings) settings->window().lostElsewhere(lost);
    });
}

void SwivaneProgram::attachPluginRuns() {
  fileManager = std::make_unique<FileManagerReveal>(inputs.launcher);
  SwivanePluginRunParts parts =
      composition->pluginRunParts(switcher, plugins, plugins->paths().pluginHost, inputs.executors);
  parts.fileManager = fileManager.get();
  if (browserBridge) parts.browserPaths = browserBridge->paths();
  composition->attachPluginRuns(makeSwivanePluginRuns(parts));
}

void SwivaneProgram::buildWindowCommands() {
  WindowCommandsPlaces places;
  places.clientProgram = inputs.windowCommandsClient;
  // Each display has its own instance, and so its own service and record;
  // a simulated run has its own beside them.
  places.locatorDirectory =
      std::filesystem::path(switcher->paths().pluginDirectory)
          .parent_path()
          .append("WindowCommands")
          .append(inputs.simulatedRun.empty() ? DisplayName::folderName(DisplayName::current()) : inputs.simulatedRun)
          .string();
  places.socketRoot = BrowserBridgeLocalSocket::sessionSocketRoot();
  WindowCommandsActivation activation;
  activation.activation = composition->activation->activation;
  activation.coldSpaces = composition->activation->coldSpaces.get();
  SwitcherTrackingAdapter* remembered = tracking.get();
  const DesktopBackend& desktop = inputs.desktop;
  windowCommands = WindowCommands::create(
      WindowCommandsPlatform{*desktop.workspace, *desktop.accessibility, *desktop.windowServer, *desktop.kernel,
                             desktop.spaces, platform->ownPID, [remembered] { return remembered->rememberedWindows(); },
                             [this](const std::string& line) { errorLine(line); }},
      inputs.executors, switcher, std::move(activation), std::move(places));
  std::weak_ptr<WindowCommands> commands = windowCommands;
  pluginPane->windowCommandErrorSource = [commands]() -> std::optional<std::string> {
    auto c = commands.lock();
    return c ? c->error() : std::nullopt;
  };
  // Switched in the settings file as in the window: off stops the service and
  // forgets every token and pending listing.
  MainLoop* loop = &inputs.loop;
  windowCommandsSwitch = inputs.preferences.addObserver([commands, loop](const std::string& key) {
    if (key != SettingsKey::featureEnabled(WindowCommands::feature)) return;
    loop->post([commands] {
      if (auto c = commands.lock()) c->configure();
    });
  });
}

void SwivaneProgram::attachPlugins() {
  std::weak_ptr<Switcher> weak = switcher;
  PluginHooks hooks;
  hooks.quitting = [weak] {
    auto s = weak.lock();
    return !s || s->startState().quitting;
  };
  std::weak_ptr<PluginController> loaded = plugins;
  const bool diagnostics = inputs.diagnostics;
  auto writeError = [this](const std::string& line) { errorLine(line); };
  hooks.refreshProfiles = [weak, loaded, diagnostics, writeError] {
    if (auto s = weak.lock()) s->refreshProfiles();
    // Each applied plugin pass, for whoever watches the program start, with
    // what the Plugins list says of its files.
    if (auto p = loaded.lock(); p && diagnostics) {
      if (!p->lastApplicationComplete) {
        writeError("Velkor plugin pass: " + std::to_string(p->features.size()) + " features ready before its end\n");
      } else {
        writeError("Velkor plugins: " + std::to_string(p->features.size()) + " features loaded\n");
        if (p->pluginError) writeError("Velkor plugin errors: " + *p->pluginError + "\n");
      }
    }
  };
  hooks.sessionActive = [weak] {
    auto s = weak.lock();
    return s && s->active();
  };
  hooks.panelVerticalPosition = [weak] {
    auto s = weak.lock();
    return s ? s->settings().stringValue(SettingsKey::panelPosition).value_or("center") : std::string("center");
  };
  hooks.refreshSession = pluginSessionRefresh(weak, composition->drawn.panel.get());
  std::weak_ptr<WindowCommands> commands = windowCommands;
  hooks.configureWindowCommands = [commands] {
    if (auto c = commands.lock()) c->configure();
  };
  hooks.showStatusToast = [weak](const std::string& text) {
    if (auto s = weak.lock()) s->showStatusToast(text);
  };
  std::weak_ptr<StatusMenuModel> menuModel = statusModel;
  SwivaneSettings* window = settings.get();
  std::weak_ptr<Sidebar> side = sidebar;
  hooks.refreshFeatureControls = [menuModel, loaded, window, side] {
    auto model = menuModel.lock();
    auto p = loaded.lock();
    if (model && p) model->setMenuSwitcherEnabled(p->featureEnabled(FeatureId::menuSwitcher));
    if (auto s = side.lock(); s && p)
      s->controller().setWindowActionsEnabled(p->featureEnabled(FeatureId::windowActions));
    window->window().refreshFeatureControls();
  };
  hooks.configureSidebar = [side] {
    if (auto s = side.lock()) s->configureSidebar();
  };
  hooks.renewSidebarGeneration = [side] {
    if (auto s = side.lock()) s->renewGeneration();
  };
  hooks.refreshPluginSettings = [window] { window->window().refreshPluginSettings(); };
  hooks.setFeatureMenu = [menuModel](const std::vector<FeatureMenuItem>& items) {
    if (auto model = menuModel.lock()) model->setFeatureItems(items);
  };
  statusModel->toggleFeature = [loaded](const std::string& id) {
    if (auto p = loaded.lock()) p->toggleFeature(id);
  };
  Launcher* launcher = &inputs.launcher;
  // As a file address with every byte outside the plain set escaped; a
  // missing folder or a failure to open is not reported.
  hooks.openFolder = [launcher](const std::string& folder) { (void)launcher->revealInFileBrowser(folder); };
  hooks.runShortcutDialog = [window](const std::vector<std::pair<std::string, std::string>>& rows) {
    SwitcherAlerts* alerts = window->window().alerts();
    return alerts ? runPluginShortcutDialog(*alerts, rows) : std::nullopt;
  };
  hooks.showAlert = [window](const PluginBindings::DialogAlert& alert) {
    if (SwitcherAlerts* alerts = window->window().alerts()) showPluginAlert(*alerts, alert);
  };
  composition->inputWiring->host->setPluginActions([loaded](char letter) -> std::optional<PluginAction> {
    auto p = loaded.lock();
    return p ? p->pluginAction(letter) : std::nullopt;
  });
  if (inputs.watchPluginFolder) {
    pluginFolderWatch = std::make_shared<PluginFolderWatch>(
        plugins->paths().pluginDirectory, inputs.loop,
        [loaded] {
          if (auto p = loaded.lock()) p->pollPluginChanges();
        },
        writeError);
    hooks.linkTargetsChanged =
        [watch = std::weak_ptr<PluginFolderWatch>(pluginFolderWatch)](const PluginFolderScan::LinkTargets& targets) {
          if (auto w = watch.lock()) w->followLinkTargets(targets);
        };
  }
  // Said whether or not diagnostics are asked for: with every plugin refused
  // nothing else tells a user at the terminal why the features are off.
  hooks.sayRefusals = [writeError](const std::string& line) { writeError("Swivane: " + line + "\n"); };
  plugins->setHooks(std::move(hooks));
}

}  // namespace velkor
