#include "app/SwivaneApplication.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "activation/ActivationController.h"
#include "activation/SwitcherActivationAdapters.h"
#include "activation/WindowActions.h"
#include "app/ErrorLine.h"
#include "app/ShortcutDescription.h"
#include "core/SessionSearch.h"
#include "core/SwitcherInputTap.h"
#include "foundation/Files.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "platform/linux/JsonFilePreferences.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/x11/X11InputEventSource.h"
#include "platform/x11/XConnection.h"
#include "spaces/SpaceMembershipReader.h"

namespace velkor {
namespace {

std::optional<std::string> simScenario(const std::vector<std::string>& args) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--sim-scenario") return args[i + 1];
  return std::nullopt;
}

// "<root>/share/velkor/info.json" next to "<root>/bin/Swivane".
UpdateConfiguration bundleUpdateConfiguration() {
  UpdateConfiguration configuration;
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return configuration;
  auto info = exe.parent_path().parent_path() / "share" / "velkor" / "info.json";
  auto text = FileSystem::readFile(info.string(), 1 << 20);
  if (!text) return configuration;
  auto json = nlohmann::json::parse(text.value(), nullptr, false);
  if (!json.is_object()) return configuration;
  if (auto f = json.find("updateFeed"); f != json.end() && f->is_string()) configuration.feed = f->get<std::string>();
  if (auto k = json.find("updatePublicKey"); k != json.end() && k->is_string())
    configuration.publicKey = k->get<std::string>();
  return configuration;
}

class NoPlugins : public PluginSettingsSource {
 public:
  std::optional<PreferenceValue::Dictionary> feature(const std::string&) const override { return std::nullopt; }
};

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

// Starting applications is not offered from the switcher here yet: the Linux
// launcher's desktop-entry type shares its name with the X backend's, so the
// two cannot be linked into one program. Sessions switch between running
// applications; a launch is refused, never pretended.
class RefusingLauncher final : public Launcher {
 public:
  Result<void, LaunchError> openUrl(const std::string&, const std::optional<std::string>&) override {
    return fail(LaunchError::refused);
  }
  Result<int32_t, LaunchError> launchApplication(const LaunchRequest&) override { return fail(LaunchError::refused); }
  Result<void, LaunchError> revealInFileBrowser(const std::string&) override { return fail(LaunchError::refused); }
};

}  // namespace

SwivaneApplication::X11Session::~X11Session() = default;

SwivaneApplication::~SwivaneApplication() {
  // The controller goes first: its teardown still reaches every neighbour.
  switcher_.reset();
  x11_.reset();
}

std::unique_ptr<SwivaneApplication> SwivaneApplication::open(const std::vector<std::string>& args) {
  std::unique_ptr<SwivaneApplication> app(new SwivaneApplication());
  if (!app->build(args)) return nullptr;
  return app;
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

  const char* home = std::getenv("HOME");
  SwitcherPaths paths;
  paths.pluginDirectory = std::string(home ? home : "") + "/Library/Application Support/Swivane/Plugins";
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  paths.pluginHost = error ? std::string("VelkorPluginHost") : (exe.parent_path() / "VelkorPluginHost").string();
  paths.update = bundleUpdateConfiguration();

  plugins_ = std::make_unique<NoPlugins>();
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

  if (desktop_->connection) buildX11Session(neighbours_);

  switcher_ = Switcher::create(std::move(paths), *preferences_, *plugins_, *platform_, *executors_, neighbours_,
                               *tracking_);
  tracking_->attach(switcher_);
  switcher_->setDiagnostics(options_.diagnostics);

  std::vector<GrabbedShortcut> shortcuts;
  if (x11_) {
    attachX11Session();
    // Set before start(), which installs the filter and takes the grabs.
    shortcuts = profileShortcuts(switcher_->configuredProfiles());
    if (auto set = x11_->source->setShortcuts(shortcuts); !set)
      writeErrorLine("Swivane: " + describeInputError(set.error()) + "\n");
  }

  switcher_->start();
  if (desktop_->tick) loop.addTimer(0.1, true, true, desktop_->tick);

  if (x11_) {
    // start() may have read other profiles from the preferences.
    Result<void, InputSourceError> set;
    if (auto now = profileShortcuts(switcher_->configuredProfiles()); now != shortcuts)
      set = x11_->source->setShortcuts(now);
    if (!set)
      writeErrorLine("Swivane: " + describeInputError(set.error()) + "\n");
    else if (!x11_->tap->tapHealthy())
      writeErrorLine("Swivane: " +
                     (x11_->source->lastError() ? describeInputError(*x11_->source->lastError())
                                                : std::string("the keyboard shortcuts could not be set up")) +
                     "\n");
  }
  queueLaunchActions();
  return true;
}

void SwivaneApplication::buildX11Session(SwitcherNeighbours& neighbours) {
  MainLoop& loop = programLoop_->mainLoop();
  DesktopBackend& desktop = *desktop_;
  x11_ = std::make_unique<X11Session>();
  X11Session& x11 = *x11_;
  x11.panel = std::make_unique<QtSwitcherPanel>(QtSwitcherPanelDeps{*desktop.screens,
                                                                    *preferences_,
                                                                    *plugins_,
                                                                    loop,
                                                                    desktop.theme,
                                                                    [] { return DisplayOptions{}; },
                                                                    desktop.windowServer,
                                                                    desktop.accessibility,
                                                                    desktop.kernel,
                                                                    tracking_.get(),
                                                                    nullptr,
                                                                    nullptr,
                                                                    {},
                                                                    true});
  PostToMain post = [&loop](std::function<void()> work) { loop.post(std::move(work)); };
  x11.source = std::make_unique<X11InputEventSource>(desktop.connection, post);
  x11.tap = std::make_unique<SwitcherInputTap>(*x11.source);
  x11.search = std::make_unique<SessionSearch>(*desktop.kernel, *desktop.workspace, userLocale());
  neighbours.panel = x11.panel.get();
  neighbours.search = x11.search.get();
  neighbours.eventTap = x11.tap.get();

  x11.launcher = std::make_unique<RefusingLauncher>();
  x11.activationPort = std::make_unique<SwitcherActivationPort>(*tracking_, x11.search.get());
  x11.windowActionsPort = std::make_unique<ActivationWindowActionsPort>();
  ActivationPeers peers;
  peers.panel = x11.panel.get();
  peers.search = x11.search.get();
  peers.switcher = x11.activationPort.get();
  peers.windowActions = x11.windowActionsPort.get();
  x11.activation = ActivationController::create(
      ActivationPlatform{*desktop.workspace, *desktop.accessibility, *desktop.kernel, *desktop.screens,
                         *x11.launcher, SpaceMembershipReader::create(desktop.spaces)},
      *executors_, peers, *preferences_);
  neighbours.activation = x11.activation.get();
}

void SwivaneApplication::attachX11Session() {
  DesktopBackend& desktop = *desktop_;
  X11Session& x11 = *x11_;
  x11.panel->attach(switcher_);
  x11.search->attach(switcher_);
  x11.input = SwitcherInput::create(switcher_, *desktop.workspace, neighbours_, x11.inputHost);
  x11.tap->attach(x11.input);
  x11.activation->attach(switcher_);
  x11.activationPort->attach(switcher_);
  SwitcherWindowActionPeers actionPeers;
  actionPeers.panel = x11.panel.get();
  actionPeers.search = x11.search.get();
  x11.windowActionHost = std::make_unique<SwitcherWindowActionHost>(*preferences_, actionPeers);
  x11.windowActionHost->attach(switcher_, x11.activation);
  x11.windowActions = WindowActions::create(
      *x11.windowActionHost,
      WindowActionsPlatform{*desktop.accessibility, *desktop.windowServer, *desktop.kernel, *desktop.workspace},
      *executors_);
  x11.windowActionsPort->attach(x11.windowActions);
  X11InputEventSource* source = x11.source.get();
  switcher_->onActiveChanged = [source](bool active) {
    if (!active) {
      source->endSessionGrab();
      return;
    }
    if (auto grabbed = source->beginSessionGrab(); !grabbed)
      writeErrorLine("Swivane: " + describeInputError(grabbed.error()) + "\n");
  };
}

void SwivaneApplication::queueLaunchActions() {
  MainLoop& loop = programLoop_->mainLoop();
  std::weak_ptr<Switcher> weak = switcher_;
  if (options_.settings) {
    // The settings window belongs to the settings area; nothing to show yet.
    loop.post([] {});
  }
  if (options_.showSwitcher) {
    loop.post([weak] {
      auto s = weak.lock();
      if (!s) return;
      auto profiles = s->configuredProfiles();
      if (!profiles.empty()) s->begin(profiles.front(), false, true, false, false);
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
