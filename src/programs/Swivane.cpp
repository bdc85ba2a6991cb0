// The switcher application: builds the one controller over a desktop backend
// (the X display, or a simulated desktop with --sim-scenario), starts it, queues
// the launch actions and runs the main loop for good.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/LaunchOptions.h"
#include "core/Switcher.h"
#include "core/SwitcherTrackingAdapter.h"
#include "foundation/EventMainLoop.h"
#include "foundation/Executors.h"
#include "foundation/Files.h"
#include "foundation/GlobalPools.h"
#include "platform/linux/JsonFilePreferences.h"
#include "platform/linux/ProcKernelProcessInfo.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/sim/SimDesktop.h"
#include "platform/x11/DesktopEntryIndex.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11Screens.h"
#include "platform/x11/X11SpacesSource.h"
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

std::unique_ptr<ProgramLoop> makeProgramLoop() { return std::make_unique<PlainProgramLoop>(); }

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
};

// The real desktop: the X display named by $DISPLAY.
std::optional<DesktopBackend> openX11Desktop(MainLoop& loop) {
  auto connection = XConnection::open();
  if (!connection) {
    const char* display = std::getenv("DISPLAY");
    const std::string name = display && *display ? "\"" + std::string(display) + "\"" : "(DISPLAY is not set)";
    writeErrorLine("Swivane: cannot open the X display " + name + ": " + describeConnectionFailure(connection.error()) +
                   "; use --sim-scenario <file> for a simulated desktop\n");
    return std::nullopt;
  }
  PostToMain post = [&loop](std::function<void()> work) { loop.post(std::move(work)); };
  auto x11 = std::make_shared<X11Desktop>();
  x11->connection = connection.value();
  x11->kernel = std::make_shared<ProcKernelProcessInfo>();
  x11->entries = std::make_shared<DesktopEntryIndex>(DesktopEntryIndex::standardFolders());
  x11->windowServer = std::make_unique<X11WindowServer>(x11->connection);
  x11->screens = std::make_unique<X11Screens>(x11->connection);
  x11->spaces = std::make_shared<X11SpacesSource>(x11->connection);
  x11->accessibility = std::make_unique<X11Accessibility>(x11->connection, post);
  x11->workspace = std::make_unique<X11Workspace>(x11->connection, post, x11->kernel, x11->entries);

  DesktopBackend backend;
  backend.owner = x11;
  backend.workspace = x11->workspace.get();
  backend.accessibility = x11->accessibility.get();
  backend.windowServer = x11->windowServer.get();
  backend.kernel = x11->kernel.get();
  backend.screens = x11->screens.get();
  backend.spaces = x11->spaces;
  return backend;
}

std::optional<DesktopBackend> openDesktop(const std::vector<std::string>& args, MainLoop& loop) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--sim-scenario") return openSimDesktop(args[i + 1], loop);
  return openX11Desktop(loop);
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

int run(const std::vector<std::string>& args) {
  const LaunchOptions options = LaunchOptions::parse(args);
  auto programLoop = makeProgramLoop();
  MainLoop& loop = programLoop->mainLoop();
  GlobalPools pools;
  Executors executors = Executors::onThreads(loop, pools);

  auto desktop = openDesktop(args, loop);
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
  auto switcher = Switcher::create(std::move(paths), *preferences, plugins, std::move(platform), executors,
                                   SwitcherNeighbours{}, tracking);
  tracking.attach(switcher);
  switcher->setDiagnostics(options.diagnostics);
  switcher->start();
  if (desktop->tick) loop.addTimer(0.1, true, true, desktop->tick);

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
