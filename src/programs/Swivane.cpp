// The switcher application: builds the one controller over a desktop backend
// (the X display, or a simulated desktop with --sim-scenario), starts it, queues
// the launch actions and runs the main loop for good. On the X display the
// panel is a Qt window and the loop is Qt's.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <nlohmann/json.hpp>

#include "activation/ActivationController.h"
#include "activation/SwitcherActivationAdapters.h"
#include "activation/WindowActions.h"
#include "core/LaunchOptions.h"
#include "core/SessionSearch.h"
#include "core/Switcher.h"
#include "core/SwitcherInput.h"
#include "core/SwitcherInputTap.h"
#include "core/SwitcherTrackingAdapter.h"
#include "foundation/EventMainLoop.h"
#include "foundation/Executors.h"
#include "foundation/Files.h"
#include "foundation/GlobalPools.h"
#include "panel/qt/QtMainLoop.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "platform/linux/JsonFilePreferences.h"
#include "platform/linux/ProcKernelProcessInfo.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/sim/SimDesktop.h"
#include "settings/ShortcutKey.h"
#include "spaces/SpaceMembershipReader.h"
#include "platform/x11/DesktopEntryIndex.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11InputEventSource.h"
#include "platform/x11/X11Screens.h"
#include "platform/x11/X11SpacesSource.h"
#include "platform/x11/X11Theme.h"
#include "platform/x11/X11WindowServer.h"
#include "platform/x11/X11Workspace.h"
#include "platform/x11/XConnection.h"

namespace velkor {
namespace {

// The desktop interfaces the controller reads, and the object that owns them.
struct DesktopBackend {
  std::shared_ptr<void> owner;
  Workspace* workspace = nullptr;
  Accessibility* accessibility = nullptr;
  const WindowServer* windowServer = nullptr;
  const KernelProcessInfo* kernel = nullptr;
  const Screens* screens = nullptr;
  std::shared_ptr<const SpacesSource> spaces;
  const Theme* theme = nullptr;
  // The X display; none on the simulated desktop.
  std::shared_ptr<XConnection> connection;
  // Called every 0.1 s on the main thread (the simulated desktop fires its
  // scripted events from here).
  std::function<void()> tick;
};

// One whole line on standard error in a single write.
void writeErrorLine(const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::optional<DesktopBackend> openSimDesktop(const std::string& path, MainLoop& loop) {
  auto desktop = SimDesktop::fromFile(path, loop.clock(), [&loop](std::function<void()> work) { loop.post(std::move(work)); });
  if (!desktop) {
    writeErrorLine("Swivane: " + desktop.error().describe() + "\n");
    return std::nullopt;
  }
  auto sim = desktop.value();
  DesktopBackend backend;
  backend.owner = sim;
  backend.workspace = sim.get();
  backend.accessibility = sim.get();
  backend.windowServer = sim.get();
  backend.kernel = sim.get();
  backend.screens = sim.get();
  backend.spaces = sim;
  backend.tick = [sim] { sim->pump(); };
  return backend;
}

// The loop the program runs on. The panel brings a Qt loop, which takes this
// place once it is built.
class ProgramLoop {
 public:
  virtual ~ProgramLoop() = default;
  virtual MainLoop& mainLoop() = 0;
  // Runs for good.
  virtual void run() = 0;
};

class PlainProgramLoop final : public ProgramLoop {
 public:
  MainLoop& mainLoop() override { return loop_; }
  void run() override { loop_.run(); }

 private:
  EventMainLoop loop_;
};

// Qt's own messages as whole lines on standard error. Debug chatter is left
// out, and so is the notice that XDG_RUNTIME_DIR is unset: Qt falls back to a
// private folder of its own and nothing here uses it.
void forwardQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  const std::string text = message.toStdString();
  if (text.rfind("QStandardPaths: XDG_RUNTIME_DIR not set", 0) == 0) return;
  writeErrorLine("Swivane: Qt: " + text + "\n");
  if (type == QtFatalMsg) std::abort();
}

// Qt's loop, for the desktop whose panels are Qt windows. The application
// object comes first and goes last.
class QtProgramLoop final : public ProgramLoop {
 public:
  explicit QtProgramLoop(const std::string& program) : name_(program) {
    // The panels must be windows of the X display the backend reads, whatever
    // platform the environment asks Qt for.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    qInstallMessageHandler(forwardQtMessage);
    argv_ = {name_.data(), nullptr};
    app_ = std::make_unique<QApplication>(argc_, argv_.data());
    app_->setQuitOnLastWindowClosed(false);
    loop_ = std::make_unique<QtMainLoop>();
  }
  ~QtProgramLoop() override { loop_.reset(); }
  MainLoop& mainLoop() override { return *loop_; }
  void run() override { loop_->run(); }

 private:
  std::string name_;
  int argc_ = 1;
  std::vector<char*> argv_;
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<QtMainLoop> loop_;
};

std::unique_ptr<ProgramLoop> makeProgramLoop(bool qt, const std::string& program) {
  if (qt) return std::make_unique<QtProgramLoop>(program);
  return std::make_unique<PlainProgramLoop>();
}

std::string describeConnectionFailure(const XError& error) {
  switch (error.kind) {
    case XError::Kind::disconnected:
      return "no connection";
    case XError::Kind::timeout:
      return "the server did not answer in time";
    default:
      return "X error " + std::to_string(error.errorCode);
  }
}

// The parts of the X desktop. The connection is declared first so that it
// closes last, after every part's event handlers and threads have stopped.
struct X11Desktop {
  std::shared_ptr<XConnection> connection;
  std::shared_ptr<const ProcKernelProcessInfo> kernel;
  std::shared_ptr<const DesktopEntryIndex> entries;
  std::unique_ptr<X11WindowServer> windowServer;
  std::unique_ptr<X11Screens> screens;
  std::shared_ptr<X11SpacesSource> spaces;
  std::unique_ptr<X11Accessibility> accessibility;
  std::unique_ptr<X11Workspace> workspace;
  std::unique_ptr<X11Theme> theme;
};

// The X display named by $DISPLAY; says why on standard error when there is none.
std::shared_ptr<XConnection> openXConnection() {
  auto connection = XConnection::open();
  if (connection) return connection.value();
  const char* display = std::getenv("DISPLAY");
  const std::string name = display && *display ? "\"" + std::string(display) + "\"" : "(DISPLAY is not set)";
  writeErrorLine("Swivane: cannot open the X display " + name + ": " + describeConnectionFailure(connection.error()) +
                 "; use --sim-scenario <file> for a simulated desktop\n");
  return nullptr;
}

// The real desktop over an open display.
DesktopBackend openX11Desktop(std::shared_ptr<XConnection> connection, MainLoop& loop) {
  PostToMain post = [&loop](std::function<void()> work) { loop.post(std::move(work)); };
  auto x11 = std::make_shared<X11Desktop>();
  x11->connection = std::move(connection);
  x11->kernel = std::make_shared<ProcKernelProcessInfo>();
  x11->entries = std::make_shared<DesktopEntryIndex>(DesktopEntryIndex::standardFolders());
  x11->windowServer = std::make_unique<X11WindowServer>(x11->connection);
  x11->screens = std::make_unique<X11Screens>(x11->connection);
  x11->spaces = std::make_shared<X11SpacesSource>(x11->connection);
  x11->accessibility = std::make_unique<X11Accessibility>(x11->connection, post);
  x11->workspace = std::make_unique<X11Workspace>(x11->connection, post, x11->kernel, x11->entries);
  x11->theme = std::make_unique<X11Theme>(x11->connection, post, Appearance::dark);

  DesktopBackend backend;
  backend.owner = x11;
  backend.workspace = x11->workspace.get();
  backend.accessibility = x11->accessibility.get();
  backend.windowServer = x11->windowServer.get();
  backend.kernel = x11->kernel.get();
  backend.screens = x11->screens.get();
  backend.spaces = x11->spaces;
  backend.theme = x11->theme.get();
  backend.connection = x11->connection;
  return backend;
}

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

// Each profile's key with its modifiers, and again with shift, which opens the
// session backwards.
std::vector<GrabbedShortcut> profileShortcuts(const std::vector<SwitcherProfile>& profiles) {
  std::vector<GrabbedShortcut> shortcuts;
  auto add = [&shortcuts](GrabbedShortcut shortcut) {
    if (std::find(shortcuts.begin(), shortcuts.end(), shortcut) == shortcuts.end()) shortcuts.push_back(shortcut);
  };
  for (const auto& profile : profiles) {
    add({profile.key, profile.modifiers});
    add({profile.key, profile.modifiers | eventflag::shift});
  }
  return shortcuts;
}

// "Alt+Tab": the modifiers as the X keyboard names them (command is Alt,
// option is Super), then the key's profile name.
std::string describeShortcut(const GrabbedShortcut& shortcut) {
  std::string text;
  if (shortcut.modifiers & eventflag::control) text += "Ctrl+";
  if (shortcut.modifiers & eventflag::command) text += "Alt+";
  if (shortcut.modifiers & eventflag::option) text += "Super+";
  if (shortcut.modifiers & eventflag::shift) text += "Shift+";
  if (shortcut.modifiers & eventflag::fn) text += "Fn+";
  for (const auto& [name, code] : ShortcutKey::codes()) {
    if (code != shortcut.keyCode) continue;
    std::string key = name;
    if (!key.empty()) key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    return text + key;
  }
  return text + "key " + std::to_string(shortcut.keyCode);
}

std::string describeInputError(const InputSourceError& error) {
  const std::string which = error.shortcut ? " " + describeShortcut(*error.shortcut) : "";
  switch (error.kind) {
    case InputSourceErrorKind::keyAlreadyGrabbed:
      return "the shortcut" + which + " is held by another program; close it or choose another shortcut";
    case InputSourceErrorKind::unmappableKey:
      return "the shortcut" + which + " has no key on this keyboard";
    case InputSourceErrorKind::keyboardGrabbed:
      return "another program holds the keyboard";
    case InputSourceErrorKind::extensionMissing:
      return "the X server lacks XInput 2.2";
    case InputSourceErrorKind::connectionLost:
      return "the connection to the X display was lost";
    case InputSourceErrorKind::failed:
      break;
  }
  return "the keyboard shortcuts could not be set up" +
         (error.xError ? " (X error " + std::to_string(error.xError->errorCode) + ")" : std::string());
}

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

// The keyboard and the panel on the X display: the panel draws the session,
// the input filter opens and drives it, and the keyboard is grabbed while a
// session is open.
struct X11Session {
  std::unique_ptr<QtSwitcherPanel> panel;
  std::unique_ptr<X11InputEventSource> source;
  std::unique_ptr<SwitcherInputTap> tap;
  std::unique_ptr<SessionSearch> search;
  SwitcherInputHost inputHost;
  std::shared_ptr<SwitcherInput> input;
  // Window activation when a session commits, and the window actions.
  std::unique_ptr<Launcher> launcher;
  std::unique_ptr<SwitcherActivationPort> activationPort;
  std::unique_ptr<ActivationWindowActionsPort> windowActionsPort;
  std::shared_ptr<ActivationController> activation;
  std::unique_ptr<SwitcherWindowActionHost> windowActionHost;
  std::shared_ptr<WindowActions> windowActions;
};

int run(const std::vector<std::string>& args) {
  const LaunchOptions options = LaunchOptions::parse(args);
  const auto scenario = simScenario(args);
  std::shared_ptr<XConnection> connection;
  if (!scenario) {
    connection = openXConnection();
    if (!connection) return 1;
  }
  auto programLoop = makeProgramLoop(connection != nullptr, args.empty() ? "Swivane" : args.front());
  MainLoop& loop = programLoop->mainLoop();
  GlobalPools pools;
  Executors executors = Executors::onThreads(loop, pools);

  std::optional<DesktopBackend> desktop;
  if (scenario)
    desktop = openSimDesktop(*scenario, loop);
  else
    desktop = openX11Desktop(connection, loop);
  if (!desktop) return 1;

  std::unique_ptr<Preferences> preferences;
  if (auto path = JsonFilePreferences::defaultPath())
    preferences = std::make_unique<JsonFilePreferences>(*path);
  else
    preferences = std::make_unique<MemoryPreferences>();

  const char* home = std::getenv("HOME");
  SwitcherPaths paths;
  paths.pluginDirectory = std::string(home ? home : "") + "/Library/Application Support/Swivane/Plugins";
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  paths.pluginHost = error ? std::string("VelkorPluginHost") : (exe.parent_path() / "VelkorPluginHost").string();
  paths.update = bundleUpdateConfiguration();

  NoPlugins plugins;
  SwitcherPlatform platform{*desktop->workspace,
                            *desktop->accessibility,
                            *desktop->windowServer,
                            *desktop->kernel,
                            *desktop->screens,
                            desktop->spaces,
                            nullptr,
                            static_cast<int32_t>(::getpid()),
                            writeErrorLine,
                            [](const std::string& line) { writeErrorLine(line + "\n"); },
                            {}};
  // Outlives the controller, whose destructor still reaches it.
  SwitcherTrackingAdapter tracking(platform, executors, *preferences, plugins);

  // The neighbours outlive the controller too (declared before it).
  SwitcherNeighbours neighbours;
  X11Session x11;
  std::vector<GrabbedShortcut> shortcuts;
  if (desktop->connection) {
    x11.panel = std::make_unique<QtSwitcherPanel>(QtSwitcherPanelDeps{*desktop->screens,
                                                                      *preferences,
                                                                      plugins,
                                                                      loop,
                                                                      desktop->theme,
                                                                      [] { return DisplayOptions{}; },
                                                                      desktop->windowServer,
                                                                      desktop->accessibility,
                                                                      desktop->kernel,
                                                                      &tracking,
                                                                      nullptr,
                                                                      nullptr,
                                                                      {},
                                                                      true});
    PostToMain post = [&loop](std::function<void()> work) { loop.post(std::move(work)); };
    x11.source = std::make_unique<X11InputEventSource>(desktop->connection, post);
    x11.tap = std::make_unique<SwitcherInputTap>(*x11.source);
    x11.search = std::make_unique<SessionSearch>(*desktop->kernel, *desktop->workspace, userLocale());
    neighbours.panel = x11.panel.get();
    neighbours.search = x11.search.get();
    neighbours.eventTap = x11.tap.get();

    x11.launcher = std::make_unique<RefusingLauncher>();
    x11.activationPort = std::make_unique<SwitcherActivationPort>(tracking, x11.search.get());
    x11.windowActionsPort = std::make_unique<ActivationWindowActionsPort>();
    ActivationPeers peers;
    peers.panel = x11.panel.get();
    peers.search = x11.search.get();
    peers.switcher = x11.activationPort.get();
    peers.windowActions = x11.windowActionsPort.get();
    x11.activation = ActivationController::create(
        ActivationPlatform{*desktop->workspace, *desktop->accessibility, *desktop->kernel, *desktop->screens,
                           *x11.launcher, SpaceMembershipReader::create(desktop->spaces)},
        executors, peers, *preferences);
    neighbours.activation = x11.activation.get();
  }

  auto switcher = Switcher::create(std::move(paths), *preferences, plugins, std::move(platform), executors,
                                   neighbours, tracking);
  tracking.attach(switcher);
  switcher->setDiagnostics(options.diagnostics);

  if (desktop->connection) {
    x11.panel->attach(switcher);
    x11.search->attach(switcher);
    x11.input = SwitcherInput::create(switcher, *desktop->workspace, neighbours, x11.inputHost);
    x11.tap->attach(x11.input);
    x11.activation->attach(switcher);
    x11.activationPort->attach(switcher);
    SwitcherWindowActionPeers actionPeers;
    actionPeers.panel = x11.panel.get();
    actionPeers.search = x11.search.get();
    x11.windowActionHost = std::make_unique<SwitcherWindowActionHost>(*preferences, actionPeers);
    x11.windowActionHost->attach(switcher, x11.activation);
    x11.windowActions = WindowActions::create(
        *x11.windowActionHost,
        WindowActionsPlatform{*desktop->accessibility, *desktop->windowServer, *desktop->kernel, *desktop->workspace},
        executors);
    x11.windowActionsPort->attach(x11.windowActions);
    X11InputEventSource* source = x11.source.get();
    switcher->onActiveChanged = [source](bool active) {
      if (!active) {
        source->endSessionGrab();
        return;
      }
      if (auto grabbed = source->beginSessionGrab(); !grabbed)
        writeErrorLine("Swivane: " + describeInputError(grabbed.error()) + "\n");
    };
    // Set before start(), which installs the filter and takes the grabs.
    shortcuts = profileShortcuts(switcher->configuredProfiles());
    if (auto set = source->setShortcuts(shortcuts); !set)
      writeErrorLine("Swivane: " + describeInputError(set.error()) + "\n");
  }

  switcher->start();
  if (desktop->tick) loop.addTimer(0.1, true, true, desktop->tick);

  if (desktop->connection) {
    // start() may have read other profiles from the preferences.
    Result<void, InputSourceError> set;
    if (auto now = profileShortcuts(switcher->configuredProfiles()); now != shortcuts) set = x11.source->setShortcuts(now);
    if (!set)
      writeErrorLine("Swivane: " + describeInputError(set.error()) + "\n");
    else if (!x11.tap->tapHealthy())
      writeErrorLine("Swivane: " +
                     (x11.source->lastError() ? describeInputError(*x11.source->lastError())
                                              : std::string("the keyboard shortcuts could not be set up")) +
                     "\n");
  }

  std::weak_ptr<Switcher> weak = switcher;
  if (options.settings) {
    // The settings window belongs to the settings area; nothing to show yet.
    loop.post([] {});
  }
  if (options.showSwitcher) {
    loop.post([weak] {
      auto s = weak.lock();
      if (!s) return;
      auto profiles = s->configuredProfiles();
      if (!profiles.empty()) s->begin(profiles.front(), false, true, false, false);
    });
  }
  if (options.probePID) {
    Accessibility* accessibility = desktop->accessibility;
    const int32_t pid = *options.probePID;
    executors.userInitiated.post([accessibility, pid] { writeErrorLine(accessibilityProbeLine(*accessibility, pid)); });
  }
  programLoop->run();
  return 0;
}

}  // namespace
}  // namespace velkor

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return velkor::run(args);
}
