#include "app/SwivaneApplication.h"

#include "browser_tabs/BrowserTabs.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "activation/ActivationController.h"
#include "activation/ActivationWiring.h"
#include "activation/ColdSpaceActivation.h"
#include "activation/SpaceMoves.h"
#include "activation/SpaceSwitchHelper.h"
#include "activation/SwitcherColdSpaceHost.h"
#include "activation/SwitcherActivationAdapters.h"
#include "activation/WindowActions.h"
#include "app/ApplicationLauncher.h"
#include "app/ErrorLine.h"
#include "app/QtSpaceChooser.h"
#include "app/PluginSessionRefresh.h"
#include "app/SwitcherAlert.h"
#include "app/SwitcherPanelComposition.h"
#include "app/SwivaneComposition.h"
#include "platform/x11/X11PanelHints.h"
#include "app/SwitcherSpaceMoveHost.h"
#include "app/SwivanePanelInteraction.h"
#include "platform/x11/X11Bell.h"
#include "app/OpenWindowsHooks.h"
#include "app/PanelImages.h"
#include "app/ProgramAllocator.h"
#include "app/QtQuickLookPanel.h"
#include "app/SettingsWatch.h"
#include "app/ShortcutDescription.h"
#include "app/SwivaneBrowserBridge.h"
#include "platform/PreferenceReaders.h"
#include "app/SwivaneInputHost.h"
#include "app/SwivaneInputWiring.h"
#include "app/SwivanePluginRuns.h"
#include "app/BrowserTabPictures.h"
#include "platform/dbus/FileManagerReveal.h"
#include "app/QtWindowGroupDialogs.h"
#include "window_groups/WindowGroups.h"
#include "app/TrackpadWiring.h"
#include "app/PluginPaneAdapter.h"
#include "app/SwivaneSettings.h"
#include "app/SidebarWiring.h"
#include "sidebar/qt/QtSidebarSurface.h"
#include "settings_window/SettingsWindow.h"
#include "core/ModelOpenWindowsSource.h"
#include "core/SessionSearch.h"
#include "core/StatusMenuModel.h"
#include "core/SwitcherInputTap.h"
#include "foundation/Files.h"
#include "panel/qt/QtStatusMenu.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "platform/linux/InstanceLock.h"
#include "platform/linux/JsonFilePreferences.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/x11/X11InputEventSource.h"
#include "platform/x11/XConnection.h"
#include "platform/linux/XdgPaths.h"
#include "plugins/PluginController.h"
#include "app/QtPluginDialogs.h"
#include "previews/QuickLook.h"
#include "previews/SwitcherPreviewsPort.h"
#include "previews/WindowPreviews.h"
#include "window_commands/WindowCommands.h"
#include <QIcon>
#include "spaces/SpaceMembershipReader.h"

namespace velkor {
namespace {

// Seconds after a session ends before freed memory is handed back.
constexpr double sessionTrimDelay = 0.1;

// The running coordinator, as the switcher's tabs read it; one adapter per
// coordinator, so that "the same bridge" keeps its meaning across calls.
BrowserTabs::BridgeSource coordinatorTabBridge(const SwivaneBrowserBridge& bridge) {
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

std::optional<std::string> simScenario(const std::vector<std::string>& args) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--sim-scenario") return args[i + 1];
  return std::nullopt;
}

// "<root>/share/velkor/info.json" next to "<root>/bin/Swivane"; none when
// missing or not a JSON object.
std::optional<nlohmann::json> bundleInfo() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  auto info = exe.parent_path().parent_path() / "share" / "velkor" / "info.json";
  auto text = FileSystem::readFile(info.string(), 1 << 20);
  if (!text) return std::nullopt;
  auto json = nlohmann::json::parse(text.value(), nullptr, false);
  if (!json.is_object()) return std::nullopt;
  return json;
}

std::optional<std::string> stringField(const std::optional<nlohmann::json>& info, const char* key) {
  if (!info) return std::nullopt;
  auto found = info->find(key);
  if (found == info->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Every panel window shows on all desktops (when its configuration joins
// them all) and above ordinary windows.
PanelWindow::NativeHints panelWindowHints(std::shared_ptr<XConnection> connection) {
  return [connection](uintptr_t window, const PanelWindowConfiguration& configuration) {
    constexpr unsigned joinsAllDesktops = 1;
    auto applied = applyPanelWindowHints(*connection, static_cast<uint32_t>(window),
                                         (configuration.collectionBehavior & joinsAllDesktops) != 0,
                                         configuration.level > 0);
    if (!applied)
      writeErrorLine("Swivane: the panel window hints could not be set (X error " +
                     std::to_string(static_cast<int>(applied.error().kind)) + ")\n");
  };
}

// The window actions' and the sidebar's refusal sound.
std::function<void()> x11BellRinger(std::shared_ptr<XConnection> connection) {
  return [connection] {
    if (auto rang = x11Bell(*connection); !rang)
      writeErrorLine("Swivane: the bell could not ring: the X connection is gone\n");
  };
}

UpdateConfiguration bundleUpdateConfiguration(const std::optional<nlohmann::json>& info) {
  UpdateConfiguration configuration;
  if (auto feed = stringField(info, "updateFeed")) configuration.feed = *feed;
  if (auto key = stringField(info, "updatePublicKey")) configuration.publicKey = *key;
  return configuration;
}

// Said once per start, on standard error and in a status toast: which settings
// are left at their defaults and where the file as it was is kept.
std::optional<std::string> preferencesNotice(const PreferencesStatus& status) {
  if (status.problem == PreferencesProblem::setAside || status.problem == PreferencesProblem::keptUnreadable) {
    std::string why = "it could not be read";
    if (status.fault == PreferencesFileFault::tooLarge) why = "it is larger than the 4 MiB a settings file may have";
    else if (status.fault == PreferencesFileFault::corrupt) why = "it is not a settings file";
    else if (status.fault == PreferencesFileFault::foreignOwner) why = "it belongs to another user";
    else if (status.fault == PreferencesFileFault::notRegular) why = "it is not a regular file";
    std::string text = "The settings file " + status.path + " can’t be used because " + why +
                       "; every setting uses its default.";
    if (!status.setAsidePath.empty()) text += " It was moved to " + status.setAsidePath + ".";
    else text += " It is left where it is and nothing is written to it.";
    return text;
  }
  if (status.problem != PreferencesProblem::someValuesUnreadable) return std::nullopt;
  std::string keys;
  for (const auto& key : status.unreadableKeys) keys += (keys.empty() ? "" : ", ") + key;
  std::string text = "Some settings couldn’t be read and use their defaults (" + keys + ").";
  if (!status.setAsidePath.empty()) text += " The file as it was is kept at " + status.setAsidePath + ".";
  else text += " The settings file is left as it is and nothing is written to it.";
  return text;
}

void settingsWindowUnavailable() { writeErrorLine("Swivane: the settings window needs the X display\n"); }

// The user's locale as an ICU identifier, from the POSIX locale variables.
std::string userLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string locale(value);
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX") break;
    return locale;
  }
  return "en_US";
}


// The panel's hint line lists the bound plugin letters.
LayoutInputSources pluginActionSources(const std::shared_ptr<PluginController>& plugins) {
  LayoutInputSources sources;
  std::weak_ptr<PluginController> weak = plugins;
  sources.pluginActions = [weak] {
    std::vector<PluginActionBinding> bindings;
    if (auto p = weak.lock())
      for (const auto& [letter, bound] : p->plugins) bindings.push_back({letter[0], bound.file, p->actionEnabled(bound.file)});
    return bindings;
  };
  return sources;
}

}  // namespace

SwivaneApplication::X11Session::~X11Session() = default;

SwivaneApplication::~SwivaneApplication() {
  // Later instances' requests stop before anything they would reach goes.
  instance_.reset();
  // The trackpad helper and the plugins stop first.
  trackpad_.reset();
  if (plugins_) plugins_->stop();
  // Background work reaches the backend and the controller: it stops before
  // either goes. Workers waiting for the main thread are let go first, since
  // the loop will not run their calls any more.
  if (programLoop_) programLoop_->mainLoop().beginShutdown();
  if (pools_) pools_->shutDown();
  // Its socket goes before the controller its requests reach.
  windowCommands_.reset();
  // The controller goes first: its teardown still reaches every neighbour.
  switcher_.reset();
  // The theme's handler reaches the panel's images.
  if (desktop_ && desktop_->onIconThemeChange) desktop_->onIconThemeChange(nullptr);
  x11_.reset();
  browserTabs_.reset();
  browserBridge_.reset();
}

SwivaneApplication::Start SwivaneApplication::start(const std::vector<std::string>& args) {
  tuneProgramAllocator();
  std::unique_ptr<SwivaneApplication> app(new SwivaneApplication());
  if (!app->build(args)) return Start{nullptr, app->handedOff_ ? 0 : 1};
  return Start{std::move(app), 0};
}

std::unique_ptr<SwivaneApplication> SwivaneApplication::open(const std::vector<std::string>& args) {
  return start(args).app;
}

bool SwivaneApplication::claimInstance() {
  const char* display = std::getenv("DISPLAY");
  const std::string folder = InstanceLock::defaultFolder();
  const std::string name = InstanceLock::nameForDisplay(display ? display : "");
  auto lock = InstanceLock::acquire(folder, name);
  if (lock) {
    instance_ = std::move(lock.value());
    return true;
  }
  if (lock.error().kind != InstanceError::Kind::held) {
    // Running twice is worse than not taking requests from later starts.
    writeErrorLine("Swivane: cannot make sure only one instance runs (" + lock.error().detail + ")\n");
    return true;
  }
  std::string request;
  if (options_.settings) request = "settings";
  else if (options_.showSwitcher) request = "show-switcher";
  if (request.empty()) {
    writeErrorLine("Swivane: Swivane is already running on this display\n");
    return false;
  }
  if (auto sent = InstanceLock::send(folder, name, request); !sent) {
    writeErrorLine("Swivane: Swivane is already running on this display, but it did not take the request (" +
                   sent.error().detail + ")\n");
    return false;
  }
  handedOff_ = true;
  return false;
}

void SwivaneApplication::run() { programLoop_->run(); }
void SwivaneApplication::quit() { programLoop_->quit(); }

bool SwivaneApplication::build(const std::vector<std::string>& args) {
  options_ = LaunchOptions::parse(args);
  const auto scenario = simScenario(args);
  std::shared_ptr<XConnection> connection;
  if (!scenario) {
    connection = openXConnection();
    if (!connection) return false;
    if (!claimInstance()) return false;
  }
  programLoop_ = makeProgramLoop(connection != nullptr, args.empty() ? "Swivane" : args.front());
  MainLoop& loop = programLoop_->mainLoop();
  pools_ = std::make_unique<GlobalPools>();
  executors_.emplace(Executors::onThreads(loop, *pools_));

  if (scenario)
    desktop_ = openSimDesktop(*scenario, loop);
  else
    desktop_ = openX11Desktop(connection, loop);
  if (!desktop_) return false;

  if (auto path = JsonFilePreferences::defaultPath())
    preferences_ = std::make_unique<JsonFilePreferences>(*path);
  else
    preferences_ = std::make_unique<MemoryPreferences>();

  SwitcherPaths paths;
  paths.pluginDirectory = XdgPaths::fromEnvironment().dataHome + "/Swivane/Plugins";
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  paths.pluginHost = error ? std::string("VelkorPluginHost") : (exe.parent_path() / "VelkorPluginHost").string();
  paths.update = bundleUpdateConfiguration(bundleInfo());

  PluginPaths pluginPaths;
  pluginPaths.pluginDirectory = paths.pluginDirectory;
  pluginPaths.pluginHost = paths.pluginHost;
  pluginPaths.bundledPlugins =
      error ? std::string() : (exe.parent_path().parent_path() / "share" / "velkor" / "BundledPlugins").string();
  pluginPaths.owner = ::getuid();
  plugins_ = PluginController::create(std::move(pluginPaths), *preferences_, *executors_);
  neighbours_.plugins = plugins_.get();
  platform_.emplace(SwitcherPlatform{*desktop_->workspace,
                                     *desktop_->accessibility,
                                     *desktop_->windowServer,
                                     *desktop_->kernel,
                                     *desktop_->screens,
                                     desktop_->spaces,
                                     nullptr,
                                     static_cast<int32_t>(::getpid()),
                                     writeErrorLine,
                                     [](const std::string& line) { writeErrorLine(line + "\n"); },
                                     {}});
  tracking_ = std::make_unique<SwitcherTrackingAdapter>(*platform_, *executors_, *preferences_, *plugins_);

  browserBridge_ = std::make_unique<SwivaneBrowserBridge>(loop, *desktop_->workspace, BrowserBridgePaths::fromEnvironment());
  browserTabs_ = std::make_shared<BrowserTabs>(
      BrowserTabsPlatform{*desktop_->workspace, *desktop_->kernel, *desktop_->screens, *preferences_,
                          *desktop_->accessibility, *desktop_->windowServer, desktop_->spaces}, *executors_,
      browserBridge_.get(), coordinatorTabBridge(*browserBridge_));
  neighbours_.browserTabs = browserTabs_.get();
  browserTabs_->safariHelper = browserBridge_->paths().programFolder + "/VelkorSafariHelper";
  buildPreviews();
  if (desktop_->connection) buildX11Session(neighbours_);
  previewsPort_ = std::make_unique<SwitcherPreviewsPort>(previews_, x11_ ? x11_->composition->drawn.quickLook : nullptr);
  neighbours_.previews = previewsPort_.get();

  switcher_ = Switcher::create(std::move(paths), *preferences_, *plugins_, *platform_, *executors_, neighbours_,
                               *tracking_);
  tracking_->attach(switcher_);
  switcher_->setDiagnostics(options_.diagnostics);
  // Tests wait for this line instead of guessing how long a list takes.
  if (options_.diagnostics)
    switcher_->onSessionComplete = [] { writeErrorLine("Velkor session: window list complete\n"); };
  previews_->attach(switcher_);
  browserTabs_->attach(switcher_, {}, nullptr);
  std::weak_ptr<BrowserTabs> followingTabs = browserTabs_;
  browserBridge_->onTabsChanged = [followingTabs] {
    if (auto tabs = followingTabs.lock()) tabs->followTabChange();
  };

  if (x11_) {
    attachX11Session();
    // Set before start(), which installs the filter and takes the grabs.
    x11_->shortcuts = profileShortcuts(switcher_->configuredProfiles());
    if (auto set = x11_->source->setShortcuts(x11_->shortcuts); !set)
      writeErrorLine("Swivane: " + describeInputError(set.error()) + "\n");
  }

  buildWindowCommands();
  attachPlugins();
  browserBridge_->attachSwitcher(
      switcher_, neighbours_.search,
      [prefs = preferences_.get()] { return readBool(prefs->get("browser.search.keepConnected")).value_or(false); },
      [](const std::string& line) { writeErrorLine(line + "\n"); });
  switcher_->start();
  trackpad_ =
      attachTrackpadGestures(switcher_, *desktop_->workspace, neighbours_, *executors_, bundledTrackpadHelper());
  if (x11_) x11_->composition->inputWiring->host->attachTrackpad(trackpad_);
  if (auto notice = preferencesNotice(preferences_->status())) {
    writeErrorLine("Swivane: " + *notice + "\n");
    std::weak_ptr<Switcher> weak = switcher_;
    loop.post([weak, text = *notice] {
      if (auto s = weak.lock()) s->showStatusToast(text);
    });
  }
  if (desktop_->tick) loop.addTimer(0.1, true, true, desktop_->tick);

  if (x11_) {
    // start() may have read other profiles from the preferences.
    Result<void, InputSourceError> set;
    if (auto now = profileShortcuts(switcher_->configuredProfiles()); now != x11_->shortcuts) {
      x11_->shortcuts = now;
      set = x11_->source->setShortcuts(std::move(now));
    }
    if (!set)
      writeErrorLine("Swivane: " + describeInputError(set.error()) + "\n");
    else if (!x11_->composition->inputWiring->tap->tapHealthy())
      writeErrorLine("Swivane: " +
                     (x11_->source->lastError() ? describeInputError(*x11_->source->lastError())
                                                : std::string("the keyboard shortcuts could not be set up")) +
                     "\n");
  }
  queueLaunchActions();
  return true;
}

void SwivaneApplication::buildPreviews() {
  DesktopBackend& desktop = *desktop_;
  previews_ = WindowPreviews::create(
      WindowPreviewsPlatform{PreviewDesktop{*desktop.accessibility, *desktop.windowServer, *desktop.kernel,
                                            *desktop.workspace, SpaceMembershipReader::create(desktop.spaces)},
                             *desktop.capture, *preferences_,
                             [](const std::string& line) { writeErrorLine(line + "\n"); }},
      *executors_);
}

void SwivaneApplication::buildX11Session(SwitcherNeighbours& neighbours) {
  MainLoop& loop = programLoop_->mainLoop();
  DesktopBackend& desktop = *desktop_;
  x11_ = std::make_unique<X11Session>();
  X11Session& x11 = *x11_;
  // The icon theme the desktop's settings name; Qt's own choice otherwise.
  if (desktop.iconTheme)
    if (auto theme = desktop.iconTheme()) QIcon::setThemeName(QString::fromStdString(*theme));
  PostToMain post = [&loop](std::function<void()> work) { loop.post(std::move(work)); };
  x11.source = std::make_unique<X11InputEventSource>(desktop.connection, post);
  x11.launcher = makeApplicationLauncher(XdgPaths::fromEnvironment());
  x11.coldHelper = std::make_unique<SpaceSwitchHelper>(desktop.spaces);
  X11InputEventSource* source = x11.source.get();
  x11.composition = std::make_unique<SwivaneComposition>(SwivaneCompositionInputs{
      desktop, loop, *executors_, *preferences_, *plugins_, *tracking_, *x11.source, *x11.launcher, previews_,
      browserTabs_, pluginActionSources(plugins_), userLocale(), x11.coldHelper.get(),
      panelWindowHints(desktop.connection), x11BellRinger(desktop.connection), [source](bool open) {
        if (!open) {
          source->endSessionGrab();
          return;
        }
        if (auto grabbed = source->beginSessionGrab(); !grabbed)
          writeErrorLine("Swivane: " + describeInputError(grabbed.error()) + "\n");
      }});
  x11.composition->fillNeighbours(neighbours);
  // An icon theme chosen while we run: the themed icons are looked up again.
  if (desktop.onIconThemeChange) {
    PanelImages* themed = x11.composition->drawn.images.get();
    desktop.onIconThemeChange([themed, name = desktop.iconTheme] {
      themed->changeIconTheme(name ? name().value_or("") : std::string());
    });
  }
  QtSwitcherPanel* panel = x11.composition->drawn.panel.get();
  buildStatusMenu();
  neighbours.statusItem = x11.statusMenu.get();
  x11.pluginPane = std::make_unique<PluginPaneAdapter>(plugins_);
  x11.settings = std::make_unique<SwivaneSettings>();
  neighbours.settingsWindow = &x11.settings->window();
  PanelImages* images = x11.composition->drawn.images.get();
  SidebarSurfaceFactory surfaces =
      QtSidebarSurface::factory([images](int32_t pid) { return images->applicationIcon(pid); });
  x11.sidebar = makeSidebar(
      SidebarPlatform{*desktop.accessibility, *desktop.workspace, *desktop.kernel, *desktop.windowServer,
                      *desktop.screens, desktop.spaces, static_cast<int32_t>(::getpid())},
      SidebarWiring{*tracking_, platform_->dock, previews_, [panel] { return panel->switcherScreen(); },
                    x11BellRinger(desktop.connection)},
      *executors_, options_.diagnostics ? announcingSidebarSurfaces(surfaces) : surfaces);
  neighbours.sidebar = x11.sidebar.get();
}

void SwivaneApplication::buildStatusMenu() {
  DesktopBackend& desktop = *desktop_;
  X11Session& x11 = *x11_;
  // The controller is made after its status item; the list reads it through this.
  auto switcher = [this] { return switcher_; };
  x11.openWindows = std::make_unique<ModelOpenWindowsSource>(
      ModelOpenWindowsSource::Desktop{*desktop.accessibility, *desktop.workspace, *desktop.kernel,
                                      *desktop.windowServer, desktop.spaces},
      openWindowsHooks(switcher, *tracking_, platform_->dock, x11.composition->activation->activation), platform_->ownPID);
  const auto info = bundleInfo();
  x11.statusModel = StatusMenuModel::create(
      *x11.openWindows, *executors_,
      StatusMenuModel::versionTitle(stringField(info, "version"), stringField(info, "build")));
  x11.statusMenu = std::make_unique<QtStatusMenu>(x11.statusModel,
                                                  [this](const std::string& action) { statusMenuCommand(action); });
  QtStatusMenu* menu = x11.statusMenu.get();
  x11.openWindows->setMenuChangedHandler([menu] { menu->refresh(); });
}

void SwivaneApplication::statusMenuCommand(const std::string& action) {
  if (action == "quit") {
    if (switcher_) switcher_->quit();
    browserBridge_->stop();
    if (windowCommands_) windowCommands_->shutDown();
    // A fill of Open Windows still running stops with the menu.
    if (x11_) x11_->statusModel->menuDidClose();
    quit();
  } else if (action == "showPreferences") {
    if (x11_) x11_->settings->window().showPreferences();
  } else if (action == "loadPlugins") {
    plugins_->loadPlugins();
  } else if (action == "openPluginFolder") {
    plugins_->openPluginFolder();
  } else if (action == "configureShortcuts") {
    plugins_->configureShortcuts();
  }
  // Update checks have nothing to run in this build.
}

void SwivaneApplication::buildWindowCommands() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  WindowCommandsPlaces places;
  places.clientProgram = error ? std::string() : (exe.parent_path() / "velkorctl").string();
  places.locatorDirectory =
      std::filesystem::path(switcher_->paths().pluginDirectory).parent_path().append("WindowCommands").string();
  WindowCommandsActivation activation;
  if (x11_) {
    activation.activation = x11_->composition->activation->activation;
    activation.coldSpaces = x11_->composition->activation->coldSpaces.get();
  }
  SwitcherTrackingAdapter* tracking = tracking_.get();
  windowCommands_ = WindowCommands::create(
      WindowCommandsPlatform{*desktop_->workspace, *desktop_->accessibility, *desktop_->windowServer,
                             *desktop_->kernel, desktop_->spaces, platform_->ownPID,
                             [tracking] { return tracking->rememberedWindows(); }, writeErrorLine},
      *executors_, switcher_, std::move(activation), std::move(places));
  if (x11_) {
    std::weak_ptr<WindowCommands> commands = windowCommands_;
    x11_->pluginPane->windowCommandErrorSource = [commands]() -> std::optional<std::string> {
      auto c = commands.lock();
      return c ? c->error() : std::nullopt;
    };
  }
}

void SwivaneApplication::attachPlugins() {
  std::weak_ptr<Switcher> weak = switcher_;
  PluginHooks hooks;
  hooks.quitting = [weak] {
    auto s = weak.lock();
    return !s || s->startState().quitting;
  };
  std::weak_ptr<PluginController> loaded = plugins_;
  const bool diagnostics = options_.diagnostics;
  hooks.refreshProfiles = [weak, loaded, diagnostics] {
    if (auto s = weak.lock()) s->refreshProfiles();
    // Each applied plugin pass, for whoever watches the program start.
    if (auto p = loaded.lock(); p && diagnostics)
      writeErrorLine("Velkor plugins: " + std::to_string(p->features.size()) + " features loaded\n");
  };
  hooks.sessionActive = [weak] {
    auto s = weak.lock();
    return s && s->active();
  };
  hooks.panelVerticalPosition = [weak] {
    auto s = weak.lock();
    return s ? s->settings().stringValue(SettingsKey::panelPosition).value_or("center") : std::string("center");
  };
  hooks.refreshSession = pluginSessionRefresh(weak, x11_ ? x11_->composition->drawn.panel.get() : nullptr);
  std::weak_ptr<WindowCommands> commands = windowCommands_;
  hooks.configureWindowCommands = [commands] {
    if (auto c = commands.lock()) c->configure();
  };
  hooks.showStatusToast = [weak](const std::string& text) {
    if (auto s = weak.lock()) s->showStatusToast(text);
  };
  if (x11_) {
    X11Session& x11 = *x11_;
    std::weak_ptr<StatusMenuModel> statusModel = x11.statusModel;
    std::weak_ptr<PluginController> plugins = plugins_;
    SwivaneSettings* settings = x11.settings.get();
    std::weak_ptr<Sidebar> sidebar = x11.sidebar;
    hooks.refreshFeatureControls = [statusModel, plugins, settings, sidebar] {
      auto model = statusModel.lock();
      auto p = plugins.lock();
      if (model && p) model->setMenuSwitcherEnabled(p->featureEnabled("menu-switcher"));
      if (auto side = sidebar.lock(); side && p) side->controller().setWindowActionsEnabled(p->featureEnabled("window-actions"));
      settings->window().refreshFeatureControls();
    };
    hooks.configureSidebar = [sidebar] {
      if (auto side = sidebar.lock()) side->configureSidebar();
    };
    hooks.renewSidebarGeneration = [sidebar] {
      if (auto side = sidebar.lock()) side->renewGeneration();
    };
    hooks.refreshPluginSettings = [settings] { settings->window().refreshPluginSettings(); };
    hooks.setFeatureMenu = [statusModel](const std::vector<FeatureMenuItem>& items) {
      if (auto model = statusModel.lock()) model->setFeatureItems(items);
    };
    x11.statusModel->toggleFeature = [plugins](const std::string& id) {
      if (auto p = plugins.lock()) p->toggleFeature(id);
    };
    Launcher* launcher = x11.launcher.get();
    // As a file address with every byte outside the plain set escaped; a
    // missing folder or a failure to open is not reported.
    hooks.openFolder = [launcher](const std::string& folder) { (void)launcher->revealInFileBrowser(folder); };
    hooks.runShortcutDialog = [settings](const std::vector<std::pair<std::string, std::string>>& rows) {
      SwitcherAlerts* alerts = settings->window().alerts();
      return alerts ? runPluginShortcutDialog(*alerts, rows) : std::nullopt;
    };
    hooks.showAlert = [settings](const PluginBindings::DialogAlert& alert) {
      if (SwitcherAlerts* alerts = settings->window().alerts()) showPluginAlert(*alerts, alert);
    };
    x11.composition->inputWiring->host->setPluginActions([plugins](char letter) -> std::optional<PluginAction> {
      auto p = plugins.lock();
      return p ? p->pluginAction(letter) : std::nullopt;
    });
  }
  plugins_->setHooks(std::move(hooks));
}

void SwivaneApplication::attachX11Session() {
  DesktopBackend& desktop = *desktop_;
  X11Session& x11 = *x11_;
  X11Session* session = &x11;
  x11.composition->attach(switcher_, neighbours_,
                          [session]() -> WindowGroupDialogs* { return session->groupDialogs.get(); });
  attachPluginRuns();
  attachSidebar(*x11.sidebar, switcher_, *tracking_, x11.composition->activation->activation, x11.composition->activation->windowActions);
  x11.composition->inputWiring->host->attachSidebar(x11.sidebar, true);
  {
    // A warped pointer (as xdotool moves it) makes no raw motion: the tick
    // hands a pointer that moved since it last looked to the hover tracking.
    std::weak_ptr<SwitcherInput> input = x11.composition->inputWiring->input;
    std::weak_ptr<Sidebar> sidebar = x11.sidebar;
    const Screens* screens = desktop.screens;
    auto last = std::make_shared<std::optional<Point>>();
    x11.sidebar->peers().beforeTick = [input, sidebar, screens, last] {
      auto side = sidebar.lock();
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
  attachWindowGroups();
  // The menu was built before the controller could say whether Open Windows is on.
  x11.statusModel->setMenuSwitcherEnabled(switcher_->settings().featureEnabled("menu-switcher"));
  std::weak_ptr<StatusMenuModel> statusModel = x11.statusModel;
  x11.settingsWatch =
      std::make_unique<SettingsWatch>(*preferences_, programLoop_->mainLoop(), switcher_, [statusModel](bool enabled) {
        if (auto model = statusModel.lock()) model->setMenuSwitcherEnabled(enabled);
      });
  switcher_->onProfilesChanged = [this] { regrabShortcuts(); };
  BrowserConnectionEnvironment browser;
  browser.paths = browserBridge_->paths();
  browser.resourcesFolder = browser.paths.programFolder + "/../share/velkor";
  browser.bridge = browserBridge_.get();
  browser.launcher = x11.launcher.get();
  browser.workspace = &*desktop.workspace;
  browser.setKeepConnected = [prefs = preferences_.get()](bool on) { prefs->set("browser.search.keepConnected", on); };
  std::weak_ptr<Switcher> toastTarget = switcher_;
  browser.showStatusToast = [toastTarget](const std::string& message) {
    if (auto s = toastTarget.lock()) s->showStatusToast(message);
  };
  std::weak_ptr<BrowserTabs> safariTabs = browserTabs_;
  browser.loadSafariSearch = [safariTabs] {
    if (auto tabs = safariTabs.lock()) tabs->loadSafariSearch();
  };
  browser.clearSafariSearch = [safariTabs] {
    if (auto tabs = safariTabs.lock()) tabs->clearSafariSearch();
  };
  x11.settings->attach(switcher_, {programLoop_->mainLoop(), *desktop.screens, *desktop.workspace,
                                   x11.composition->drawn.panel.get(), x11.composition->search.get(), x11.composition->activation->activationPort.get(),
                                   x11.composition->inputWiring->tap.get(), dynamic_cast<JsonFilePreferences*>(preferences_.get()),
                                   x11.pluginPane.get(), x11.sidebar, std::move(browser), previews_, browserTabs_});
  // The window actions' part and the keyboard grab, from the composition.
  auto sessionHear = std::move(switcher_->onActiveChanged);
  std::weak_ptr<Switcher> trimTarget = switcher_;
  MainLoop* loop = &programLoop_->mainLoop();
  Executor* utility = &executors_->utility;
  switcher_->onActiveChanged = [sessionHear, trimTarget, loop, utility](bool active) {
    sessionHear(active);
    if (active) return;
    // What the session's panel and reads freed goes back to the system once
    // the program is idle again.
    loop->postAfter(sessionTrimDelay, [trimTarget, utility] {
      auto s = trimTarget.lock();
      if (s && !s->active()) utility->post([] { ::malloc_trim(0); });
    });
  };
}

void SwivaneApplication::attachPluginRuns() {
  X11Session& x11 = *x11_;
  x11.fileManager = std::make_unique<FileManagerReveal>(*x11.launcher);
  SwivanePluginRunParts parts =
      x11.composition->pluginRunParts(switcher_, plugins_, plugins_->paths().pluginHost, *executors_);
  parts.fileManager = x11.fileManager.get();
  parts.browserPaths = browserBridge_->paths();
  x11.composition->attachPluginRuns(makeSwivanePluginRuns(parts));
}

void SwivaneApplication::attachWindowGroups() {
  X11Session& x11 = *x11_;
  QtSwitcherPanel* panel = x11.composition->drawn.panel.get();
  x11.groupDialogs = std::make_unique<QtWindowGroupDialogs>([panel] { return panel->switcherScreen(); });
  std::function<void(const std::string&)> diagnostics;
  if (options_.diagnostics) diagnostics = [](const std::string& line) { writeErrorLine(line + "\n"); };
  x11.composition->attachWindowGroups(switcher_, *x11.groupDialogs, std::move(diagnostics));
}

std::shared_ptr<Sidebar> SwivaneApplication::sidebar() const { return x11_ ? x11_->sidebar : nullptr; }

bool SwivaneApplication::windowSpaceAction(const std::string& name) {
  return x11_ && x11_->composition->spaceMoves->performWindowAction(name);
}

void SwivaneApplication::regrabShortcuts() {
  if (!x11_ || !switcher_) return;
  auto now = profileShortcuts(switcher_->configuredProfiles());
  if (now == x11_->shortcuts) return;
  x11_->shortcuts = now;
  if (auto set = x11_->source->setShortcuts(std::move(now)); !set)
    writeErrorLine("Swivane: " + describeInputError(set.error()) + "\n");
}

void SwivaneApplication::performLaunchRequest(const std::string& request) {
  // Only the X display has the settings window; say so elsewhere rather than
  // act as if it had opened.
  if (request == "settings") {
    if (x11_)
      x11_->settings->window().showPreferences();
    else
      settingsWindowUnavailable();
  }
  if (request == "show-switcher" && switcher_) {
    auto profiles = switcher_->configuredProfiles();
    if (!profiles.empty()) switcher_->begin(profiles.front(), false, true, false, false);
  }
}

void SwivaneApplication::queueLaunchActions() {
  MainLoop& loop = programLoop_->mainLoop();
  if (options_.settings) loop.post([this] { performLaunchRequest("settings"); });
  if (options_.showSwitcher) loop.post([this] { performLaunchRequest("show-switcher"); });
  if (instance_) {
    // Later starts on this display hand their request over instead of running twice.
    instance_->serve([this, &loop](const std::string& request) {
      loop.post([this, request] { performLaunchRequest(request); });
    });
  }
  if (options_.probePID) {
    Accessibility* accessibility = desktop_->accessibility;
    const int32_t pid = *options_.probePID;
    executors_->userInitiated.post(
        [accessibility, pid] { writeErrorLine(accessibilityProbeLine(*accessibility, pid)); });
  }
}

}  // namespace velkor
