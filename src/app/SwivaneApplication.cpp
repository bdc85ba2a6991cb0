#include "app/SwivaneApplication.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "foundation/ErrorLine.h"
#include "platform/PreferencesNotice.h"
#include "platform/PreferencesTexts.h"
#include "activation/SpaceMoves.h"
#include "app/OwnDataFolders.h"
#include "app/ProgramAllocator.h"
#include "settings/ShortcutDescription.h"
#include "app/SwivaneInputWiring.h"
#include "app/SwivaneProgram.h"
#include "previews/qt/PanelImages.h"
#include "app/SwivaneSettings.h"
#include "app/TerminationWatch.h"
#include "app/ToolkitWindowLoss.h"
#include "platform/linux/TerminationSignals.h"
#include "settings/FeatureIds.h"
#include "settings_window/SettingLabels.h"
#include "settings_window/SettingsWindow.h"
#include "app/TrackpadWiring.h"
#include "core/StatusMenuModel.h"
#include "core/SwitcherInputTap.h"
#include "platform/PreferenceReaders.h"
#include "search/FastSearch.h"
#include "settings/UserDefaultsKeys.h"
#include "foundation/Files.h"
#include "foundation/IdleTrim.h"
#include "previews/WindowPreviews.h"
#include "panel/qt/PanelTextWarmUp.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "platform/WindowCapture.h"
#include "bridge/BrowserBridgeLeftovers.h"
#include "bridge/BrowserBridgeLocalSocket.h"
#include "platform/linux/InstanceLock.h"
#include "platform/linux/SimulatedRun.h"
#include "platform/linux/WakeSlice.h"
#include "platform/linux/ProcKernelProcessInfo.h"
#include "platform/linux/JsonFilePreferences.h"
#include "platform/linux/LinuxLauncher.h"
#include "platform/linux/XdgPaths.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/sim/SimInputEventSource.h"
#include "platform/x11/X11Bell.h"
#include "platform/x11/X11InputEventSource.h"
#include "platform/x11/X11PanelHints.h"
#include "platform/x11/XConnection.h"

namespace velkor {
namespace {

// Seconds after a session ends before freed memory is handed back.
constexpr double sessionTrimDelay = 0.1;
// Applications come and go in bursts (a session restored, a build's windows):
// the trim waits until they stop.
constexpr double burstTrimDelay = 2.0;
// Seconds without a session (after start, or after the last one) before the
// program is at rest: the window captures' buffers (a shared segment and a
// window's pixels, over a megabyte) are let go then, since making them again
// held the next session's thumbnails, and its completion, for milliseconds.
constexpr double captureReleaseDelay = 5.0;
// A capture segment this small stays through rests: made again, every page
// the next capture touches is a page fault in the display server and in the
// thread reading it, which a session begun at rest paid for (some 80 in a
// session with thumbnails of small windows). Only the pages touched are
// resident, and half of them count as ours (the server maps them too).
constexpr size_t captureBytesKeptAtRest = size_t{1} << 20;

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
std::function<void(uintptr_t, const PanelWindowConfiguration&)> panelWindowHints(
    std::shared_ptr<XConnection> connection) {
  return [connection](uintptr_t window, const PanelWindowConfiguration& configuration) {
    constexpr unsigned joinsAllDesktops = 1;
    auto applied =
        applyPanelWindowHints(*connection, static_cast<uint32_t>(window),
                              (configuration.collectionBehavior & joinsAllDesktops) != 0, configuration.level > 0);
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

// A press wakes the X reader, which wakes this thread: both ask to run at
// once when woken, also on a busy machine. Best effort: an older kernel keeps
// its default, said only with --diagnostics.
void askShortWakeSlices(const XConnection& connection, bool diagnostics) {
  for (int32_t thread : {currentKernelThreadId(), connection.readerKernelThreadId()}) {
    if (thread == 0) continue;
    auto asked = askShortWakeSlice(thread);
    if (!asked && diagnostics) {
      writeErrorLine("Swivane: the key press's threads keep the default time slice: " + asked.error().describe() +
                     "\n");
      return;
    }
  }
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

// What earlier runs that ended without cleaning up (killed, crashed) left
// behind: records whose publisher is gone, whichever copy of the program wrote
// them, and socket folders no one serves any more. What instances on other
// displays still use stays.
void removeLeftoversOfEndedRuns(const std::string& dataFolder) {
  ProcKernelProcessInfo kernel;
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string own = error ? std::string("/") : exe.string();
  const std::string root = BrowserBridgeLocalSocket::sessionSocketRoot();
  namespace L = BrowserBridgeLeftovers;
  L::removeDeadRecord(dataFolder + "/BrowserBridge", root, own, kernel, false);
  const std::string commands = dataFolder + "/WindowCommands";
  // Where the record lived before each display had its own.
  L::removeDeadRecord(commands, root, own, kernel, false);
  std::vector<std::string> folders;
  for (std::filesystem::directory_iterator it(commands, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("display-", 0) == 0 || SimulatedRun::validName(name)) folders.push_back(it->path().string());
  }
  // Simulated runs' bridge records, beside the instance's.
  const std::string bridges = dataFolder + "/BrowserBridge";
  for (std::filesystem::directory_iterator it(bridges, error), end; !error && it != end; it.increment(error))
    if (SimulatedRun::validName(it->path().filename().string())) folders.push_back(it->path().string());
  for (const auto& folder : folders) L::removeDeadRecord(folder, root, own, kernel, true);
  L::removeDeadSocketFolders(root);
  if (root != BrowserBridgeLocalSocket::fallbackSocketRoot)
    L::removeDeadSocketFolders(BrowserBridgeLocalSocket::fallbackSocketRoot);
}

// A simulated run follows the user's settings file but never writes it: what
// it would write is about simulated windows (groups of them, searches that led
// to them) and would reach the real instance's file, and two writers of one
// file can lose each other's change. Its own changes last for the run.
std::unique_ptr<Preferences> simulatedRunPreferences() {
  auto path = JsonFilePreferences::defaultPath();
  if (!path) return std::make_unique<MemoryPreferences>();
  std::error_code missing;
  if (std::filesystem::symlink_status(*path, missing).type() == std::filesystem::file_type::not_found) {
    writeErrorLine("Swivane: the simulated run starts from the default settings (there is no " + *path +
                   ") and never writes that file: its own changes last until it ends\n");
  } else if (auto read = JsonFilePreferences::readOnly(*path, storedValueReadable)) {
    std::string left;
    for (const auto& member : read->unreadable) {
      if (!member.name) continue;
      left += (left.empty() ? " (" : ", ") + ("\"" + *member.name + "\"");
    }
    if (!left.empty()) left += " can't be read and use their defaults)";
    writeErrorLine("Swivane: the simulated run starts from the settings in " + *path + left +
                   " and never writes that file: its own changes last until it ends\n");
  } else {
    writeErrorLine("Swivane: the simulated run can't read " + *path +
                   " and starts from the default settings; it never writes that file\n");
  }
  return std::make_unique<JsonFilePreferences>(*path, kSettingsDomain, storedValueReadable,
                                               JsonFilePreferences::Access::readOnly);
}

}  // namespace

SwivaneApplication::~SwivaneApplication() {
  if (searchKeysObserver_ && preferences_) preferences_->removeObserver(*searchKeysObserver_);
  // Quit and the session's end both come here: a change a full disk refused
  // gets its last chance, and the user hears of it when that fails too.
  if (preferences_) {
    const auto unsaved = preferences_->writeUnsaved();
    if (!unsaved.keys.empty()) {
      // Named as the settings window shows them, a plugin's switch as the
      // Plugins tab titles it: the user never sees a key.
      const PluginPaneSource* plugins = program_ ? program_->pluginsAsShown() : nullptr;
      std::vector<std::string> names;
      for (const auto& key : unsaved.keys) names.push_back(SettingLabels::nameOf(key, plugins));
      writeErrorLine("Swivane: " + PreferencesTexts::lostAtEnd(names, unsaved.write.status) + "\n");
    }
  }
  // Later instances' requests stop before anything they would reach goes.
  instance_.reset();
  // The trackpad helper and the plugins stop first.
  if (program_) program_->stop();
  // Background work reaches the backend and the controller: it stops before
  // either goes. Workers waiting for the main thread are let go first, since
  // the loop will not run their calls any more.
  if (programLoop_) programLoop_->mainLoop().beginShutdown();
  if (pools_) pools_->shutDown();
  if (program_) program_->dropController();
  program_.reset();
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
  if (options_.settings)
    request = "settings";
  else if (options_.showSwitcher)
    request = "show-switcher";
  if (request.empty()) {
    writeErrorLine("Swivane: Swivane is already running on this display\n");
    return false;
  }
  InstancePatience patience;
  // A stopped or busy instance may take up to 10 s: say at once why nothing happens.
  patience.waiting = [] {
    writeErrorLine("Swivane: Swivane is already running on this display; waiting for it to answer\u2026\n");
  };
  if (auto sent = InstanceLock::send(folder, name, request, patience); !sent) {
    if (sent.error().kind == InstanceError::Kind::failed)
      writeErrorLine("Swivane: Swivane is already running on this display, but " + sent.error().detail + "\n");
    else
      writeErrorLine("Swivane: Swivane is already running on this display, but it did not take the request (" +
                     sent.error().detail + ")\n");
    return false;
  }
  handedOff_ = true;
  return false;
}

void SwivaneApplication::run() { programLoop_->run(); }
void SwivaneApplication::quit() { programLoop_->quit(); }

void SwivaneApplication::quitOnTerminationSignals(std::unique_ptr<TerminationSignals> caught) {
  if (termination_) return;
  auto quitting = [this] {
    if (program_)
      program_->statusMenuCommand("quit");
    else
      quit();
  };
  termination_ = caught ? TerminationWatch::install(std::move(caught), quitting) : TerminationWatch::install(quitting);
}

bool SwivaneApplication::build(const std::vector<std::string>& args) {
  options_ = LaunchOptions::parse(args);
  const auto scenario = simScenario(args);
  std::shared_ptr<XConnection> connection;
  if (!scenario) {
    connection = openXConnection();
    if (!connection) return false;
    if (!claimInstance()) return false;
  }
  const std::string dataFolder = XdgPaths::fromEnvironment().dataHome + "/Swivane";
  // Before anything there is read or trusted: a folder an earlier start, an
  // editor or a chmod left open to others is ours again.
  OwnDataFolders::narrow(dataFolder, writeErrorLine);
  // This display is ours now: what killed runs left goes first.
  removeLeftoversOfEndedRuns(dataFolder);
  programLoop_ = makeProgramLoop(connection != nullptr, args.empty() ? "Swivane" : args.front());
  MainLoop& loop = programLoop_->mainLoop();
  pools_ = std::make_unique<GlobalPools>();
  executors_.emplace(Executors::onThreads(loop, *pools_));

  if (scenario)
    desktop_ = openSimDesktop(*scenario, loop);
  else
    desktop_ = openX11Desktop(connection, loop);
  if (!desktop_) return false;

  if (scenario)
    preferences_ = simulatedRunPreferences();
  else if (auto path = JsonFilePreferences::defaultPath())
    // A value of a type the program does not read is kept like one the store
    // can't read: told at start, copied aside, never replaced unsaid.
    preferences_ = std::make_unique<JsonFilePreferences>(*path, kSettingsDomain, storedValueReadable);
  else
    preferences_ = std::make_unique<MemoryPreferences>();

  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  const auto info = bundleInfo();
  SwitcherPaths paths;
  paths.pluginDirectory = XdgPaths::fromEnvironment().dataHome + "/Swivane/Plugins";
  paths.pluginHost = error ? std::string("VelkorPluginHost") : (exe.parent_path() / "VelkorPluginHost").string();
  paths.update = bundleUpdateConfiguration(info);
  PluginPaths pluginPaths;
  pluginPaths.pluginDirectory = paths.pluginDirectory;
  pluginPaths.pluginHost = paths.pluginHost;
  pluginPaths.bundledPlugins =
      error ? std::string() : (exe.parent_path().parent_path() / "share" / "velkor" / "BundledPlugins").string();
  pluginPaths.owner = ::getuid();
  pluginPaths.inspectionStore = XdgPaths::fromEnvironment().cacheHome + "/Swivane/PluginInspections";

  Launcher* launcher = desktop_->launcher;
  if (!launcher) {
    // Applications by desktop entry id, started detached, never through a shell.
    launcher_ = std::make_unique<LinuxLauncher>(XdgPaths::fromEnvironment());
    launcher = launcher_.get();
  }
  if (desktop_->connection) {
    askShortWakeSlices(*desktop_->connection, options_.diagnostics);
    // Keys and clicks go before background results waiting on the loop: the
    // user waits on them, and a burst of window changes queues many results.
    PostToMain post = [&loop](std::function<void()> work) { loop.postFirst(std::move(work)); };
    auto source = std::make_unique<X11InputEventSource>(desktop_->connection, post);
    // Events report where the pointer is as the screens do.
    if (const Screens* screens = desktop_->screens)
      source->setLocationMap([screens](Point root) { return screens->space().pixelToGlobal(root); });
    x11Input_ = source.get();
    input_ = std::move(source);
  } else {
    input_ = std::make_unique<SimInputEventSource>();
  }

  SwivaneProgramInputs inputs(*desktop_, loop, *executors_, *preferences_, *input_, *launcher);
  inputs.paths = std::move(paths);
  inputs.pluginPaths = std::move(pluginPaths);
  inputs.bridgePaths = BrowserBridgePaths::fromEnvironment();
  if (scenario) {
    // Not the display's instance: its services go under a name of its own,
    // which its clients are given.
    inputs.simulatedRun = SimulatedRun::name(static_cast<int32_t>(::getpid()));
    inputs.bridgePaths->simulatedRun = inputs.simulatedRun;
    writeErrorLine("Swivane: a simulated run; velkorctl and the browser host reach it with " +
                   std::string(SimulatedRun::variable) + "=" + inputs.simulatedRun + "\n");
  }
  inputs.locale = userLocale();
  inputs.ownPID = static_cast<int32_t>(::getpid());
  inputs.diagnostics = options_.diagnostics;
  inputs.watchPluginFolder = true;
  inputs.versionTitle = StatusMenuModel::versionTitle(stringField(info, "version"), stringField(info, "build"));
  inputs.windowCommandsClient = error ? std::string() : (exe.parent_path() / "velkorctl").string();
  inputs.trackpadHelper = bundledTrackpadHelper();
  inputs.mouseEventLocations = x11Input_ != nullptr;
  inputs.errorLine = writeErrorLine;
  inputs.quit = [this] { quit(); };
  if (x11Input_) {
    X11InputEventSource* source = x11Input_;
    inputs.windowLoss = ToolkitWindowLoss::install(loop);
    inputs.nativeWindow = {panelWindowHints(desktop_->connection), toolkitWindowMapping(), toolkitFlush()};
    inputs.beep = x11BellRinger(desktop_->connection);
    // Whether the session wants the keyboard now: a grab refused because a
    // menu of ours still held the keyboard is tried again while it does.
    auto wanted = std::make_shared<bool>(false);
    auto take = std::make_shared<std::function<void(int)>>();
    *take = [source, wanted, &loop, weakTake = std::weak_ptr<std::function<void(int)>>(take)](int attemptsLeft) {
      if (!*wanted || source->sessionGrabActive()) return;
      auto grabbed = source->beginSessionGrab();
      if (grabbed) return;
      if (grabbed.error().kind == InputSourceErrorKind::keyboardGrabbed && attemptsLeft > 0) {
        loop.postAfter(0.02, [weakTake, attemptsLeft] {
          if (auto again = weakTake.lock()) (*again)(attemptsLeft - 1);
        });
        return;
      }
      writeErrorLine("Swivane: " + describeInputError(grabbed.error()) + "\n");
    };
    inputs.keyboardGrab = [source, wanted, take](bool open) {
      *wanted = open;
      if (!open) {
        if (auto ended = source->endSessionGrab(); !ended)
          writeErrorLine("Swivane: " + describeInputError(ended.error()) + "\n");
        return;
      }
      (*take)(10);
    };
    inputs.setShortcuts = [this](const std::vector<SwitcherProfile>& profiles) { setShortcuts(profiles); };
    inputs.shortcutTaken = [this] { return anyShortcutTaken(profiles_, shortcutProblems_); };
    source->setMissingShortcutsHandler([this] { reportShortcutProblems(); });
  }
  program_ = std::make_unique<SwivaneProgram>(std::move(inputs));
  // Problems found while the program was being built.
  showShortcutProblems();
  if (x11Input_) {
    // No fn key reaches an X client: fast search's "fn" is the Super key.
    program_->composition->inputWiring->input->setFnStandsFor("option");
    searchKeysObserver_ =
        preferences_->addObserver([this, &loop](const std::string&) { loop.post([this] { updateSearchKeys(); }); });
  }
  const std::shared_ptr<Switcher>& switcher = program_->switcher;
  {
    // What a session's panel and reads freed goes back to the system once
    // the program is idle again, and so does what a burst of windows freed
    // once their applications stop coming and going.
    std::weak_ptr<Switcher> trimTarget = switcher;
    auto busy = [trimTarget] {
      auto s = trimTarget.lock();
      return !s || s->active();
    };
    idleTrim_ = IdleTrim::create(loop, executors_->utility, busy);
    // The thumbnails' capture buffers go once sessions have stopped for a
    // while (the desktop may be gone by the time that runs).
    std::weak_ptr<WindowCapture> capture =
        desktop_->capture ? std::shared_ptr<WindowCapture>(desktop_->owner, desktop_->capture) : nullptr;
    // Code pages stay: clean file-backed pages are the kernel's to reclaim
    // and shared with other programs, and a session begun at rest would pay
    // to fault them back in.
    GlobalPools* pools = pools_.get();
    // The pools' and the desktop's idle threads are renewed at the rest after
    // start and after applications came and went, then the heap is trimmed:
    // an ending thread hands the blocks its allocator cache held back to the
    // heap the trim returns from, and the threads that read a burst's windows
    // hold what they freed. A plain session leaves little there and the trim
    // after it has run: its threads stay, so that a session begun at rest
    // does not make fresh ones.
    auto renewalOwed = std::make_shared<std::atomic<bool>>(true);
    captureRelease_ = IdleTrim::create(loop, executors_->utility, busy,
                                       [capture, pools, desktopThreads = desktop_->renewIdleThreads, renewalOwed] {
                                         if (auto c = capture.lock()) c->releaseBuffers(captureBytesKeptAtRest);
                                         if (!renewalOwed->exchange(false)) return;
                                         pools->renewIdleWorkers();
                                         if (desktopThreads) desktopThreads();
                                         IdleTrim::releaseFreeMemory();
                                       });
    watchRestingPanelImages(loop, busy);
    std::weak_ptr<IdleTrim> trim = idleTrim_, release = captureRelease_;
    switcher->onActiveChanged.add([trim, release](bool active) {
      if (active) return;
      if (auto t = trim.lock()) t->note(sessionTrimDelay);
      if (auto r = release.lock()) r->note(captureReleaseDelay);
    });
    // Remembered thumbnails that aged out between sessions go back to the
    // system too, not only at the next session's end.
    if (program_->previews)
      program_->previews->onImagesLetGo = [trim] {
        if (auto t = trim.lock()) t->note(sessionTrimDelay);
      };
    // A burst of applications coming and going is followed by the rest's
    // renewal, session or not.
    if (Workspace* workspace = desktop_->workspace) {
      for (auto kind : {WorkspaceNotification::didLaunchApplication, WorkspaceNotification::didTerminateApplication})
        workspace->subscribe(kind, [trim, release, renewalOwed](const WorkspaceEvent&) {
          renewalOwed->store(true);
          if (auto t = trim.lock()) t->note(burstTrimDelay);
          if (auto r = release.lock()) r->note(captureReleaseDelay);
        });
    }
  }
  program_->start();
  captureRelease_->note(captureReleaseDelay);
  {
    // The panel's fonts are loaded while idle after start rather than by the
    // first sessions' paints; a session that comes first loads them itself.
    std::weak_ptr<Switcher> weak = switcher;
    loop.post([this, weak] {
      auto s = weak.lock();
      if (!s || s->active()) return;
      qtpanel::warmPanelText();
      panelTextWarmed_ = true;
      // The panel's window is made now too: the first session only maps it.
      if (auto* panel = dynamic_cast<QtSwitcherPanel*>(program_->neighbours.panel)) panel->prepareWindow();
      // The first view is rehearsed with the windows the list names then.
      warmWindowList([this] { rehearseFirstView(); });
    });
  }
  if (auto notice = preferencesNotice(preferences_->status())) {
    writeErrorLine("Swivane: " + notice->line + "\n");
    std::weak_ptr<Switcher> weak = switcher;
    loop.post([weak, text = notice->toast] {
      if (auto s = weak.lock()) s->showStatusToast(text);
    });
  }
  if (x11Input_ && !program_->composition->inputWiring->tap->tapHealthy())
    writeErrorLine("Swivane: " +
                   (x11Input_->lastError() ? describeInputError(*x11Input_->lastError())
                                           : std::string("the keyboard shortcuts could not be set up")) +
                   "\n");
  queueLaunchActions();
  return true;
}

void SwivaneApplication::watchRestingPanelImages(MainLoop& loop, const std::function<bool()>& busy) {
  auto* panel = dynamic_cast<QtSwitcherPanel*>(program_->neighbours.panel);
  if (!panel) return;
  // The release runs on the main thread (the panel's images are its own), then
  // the trim on a worker.
  Executor& worker = executors_->utility;
  std::weak_ptr<Switcher> owner = program_->switcher;  // the panel and its images go with it
  PanelImages* images = program_->composition ? program_->composition->drawn.images.get() : nullptr;
  std::weak_ptr<WindowPreviews> previews = program_->previews;
  panelImagesRelease_ = IdleTrim::create(loop, loop, busy, [panel, images, previews, owner, &worker] {
    auto switcher = owner.lock();
    if (!switcher) return;
    // The last session's thumbnails, and the panel's copies of them, beyond
    // the remembered last previews.
    if (auto p = previews.lock()) p->letGoOfLivePreviews();
    if (images) images->letGoOfThumbnails();
    panel->keepLastSessionImages();
    panel->releaseRestingScrollContent();
    switcher->releaseRestingRows();
    worker.post(IdleTrim::releaseFreeMemory);
  });
  std::weak_ptr<IdleTrim> release = panelImagesRelease_;
  program_->switcher->onActiveChanged.add([release](bool active) {
    if (auto r = release.lock(); r && !active) r->note(captureReleaseDelay);
  });
}

void SwivaneApplication::warmWindowList(std::function<void()> then) {
  // The first full read of the window list (every window's title, class,
  // frame and owner) is done now, on a pool thread, rather than by the first
  // session: a session's read then asks only about the windows that changed
  // since. With hundreds of windows that read kept the display server busy
  // through the first session.
  if (!desktop_->connection || !desktop_->windowServer) {
    then();
    return;
  }
  std::weak_ptr<void> owner = desktop_->owner;
  const WindowServer* windows = desktop_->windowServer;
  MainLoop& main = programLoop_->mainLoop();
  executors_->utility.post([this, owner, windows, &main, then = std::move(then)] {
    auto alive = owner.lock();
    if (!alive) return;
    if (windows->windowListValue()) windowListWarmed_ = true;
    main.post([owner, then] {
      if (owner.lock()) then();
    });
  });
}

void SwivaneApplication::rehearseFirstView() {
  auto* panel = dynamic_cast<QtSwitcherPanel*>(program_->neighbours.panel);
  const std::shared_ptr<Switcher>& switcher = program_->switcher;
  if (!panel || !switcher || switcher->active() || panel->rebuildCount() > 0) return;
  bool painted = false;
  switcher->rehearseFirstView([panel, &painted](const Switcher& s) { painted = panel->rehearseRows(s) || painted; });
  if (!painted) return;
  // What it painted is kept as a session's would be, and it leaves the
  // scroll areas as a rest does.
  panel->keepLastSessionImages();
  panel->releaseRestingScrollContent();
  firstViewRehearsed_ = true;
}

void SwivaneApplication::setShortcuts(const std::vector<SwitcherProfile>& profiles) {
  profiles_ = profiles;
  auto now = profileShortcuts(profiles);
  if (!shortcuts_ || now != *shortcuts_) {
    shortcuts_ = now;
    x11Input_->setShortcuts(std::move(now));
  }
  reportShortcutProblems();
  updateSearchKeys();
}

void SwivaneApplication::updateSearchKeys() {
  if (!x11Input_ || !program_ || !program_->switcher || !program_->composition) return;
  const SwitcherSettings& settings = program_->switcher->settings();
  const Preferences& preferences = settings.preferences();
  std::optional<uint64_t> modifiers;
  if (settings.featureEnabled(FeatureId::fastSearch) &&
      readBool(preferences.get("fastSearch.enabled")).value_or(false)) {
    const std::string stored = readString(preferences.get("fastSearch.modifier")).value_or("fn");
    modifiers = FastSearch::modifier(program_->composition->inputWiring->input->fastSearchModifierName(stored));
  }
  x11Input_->setSearchModifier(modifiers);
}

void SwivaneApplication::showShortcutProblems() {
  if (!program_ || !program_->settings) return;
  std::vector<std::string> lines;
  for (const auto& problem : shortcutProblems_) lines.push_back(describeProfileProblem(problem));
  program_->settings->window().setShortcutProblems(std::move(lines));
}

void SwivaneApplication::reportShortcutProblems() {
  auto problems = profileShortcutProblems(profiles_, x11Input_->missingShortcuts());
  if (problems == shortcutProblems_) return;
  ShortcutProblemNews news = shortcutProblemNews(profiles_, shortcutProblems_, problems);
  for (const auto& line : news.errorLines) writeErrorLine("Swivane: " + line + "\n");
  const std::string toast = std::move(news.toast);
  shortcutProblems_ = std::move(problems);
  showShortcutProblems();
  if (toast.empty()) return;
  // The controller may not exist yet while the program is being built.
  programLoop_->mainLoop().post([this, toast] {
    if (program_ && program_->switcher) program_->switcher->showStatusToast(toast);
  });
}

const std::shared_ptr<Switcher>& SwivaneApplication::switcher() const { return program_->switcher; }
std::shared_ptr<Sidebar> SwivaneApplication::sidebar() const { return program_->sidebar; }
const std::shared_ptr<BrowserTabs>& SwivaneApplication::browserTabs() const { return program_->browserTabs; }

std::string SwivaneApplication::performLaunchRequest(const std::string& request) {
  if (request == "settings") {
    if (program_->showSettings()) return {};
    writeErrorLine("Swivane: the settings window could not be shown\n");
    return "it could not show the settings window";
  }
  if (request == "show-switcher") {
    auto profiles = program_->switcher->configuredProfiles();
    if (!profiles.empty()) program_->switcher->begin(profiles.front(), {.reportMissingPermission = true});
    return {};
  }
  return "it does not know the request \"" + request + "\"";
}

void SwivaneApplication::queueLaunchActions() {
  MainLoop& loop = programLoop_->mainLoop();
  if (options_.settings) loop.post([this] { performLaunchRequest("settings"); });
  if (options_.showSwitcher) loop.post([this] { performLaunchRequest("show-switcher"); });
  if (instance_) {
    // Later starts on this display hand their request over instead of running
    // twice, and are told whether it was carried out.
    instance_->serve([this, &loop](const std::string& request, InstanceLock::Reply reply) {
      loop.post([this, request, reply = std::move(reply)] { reply(performLaunchRequest(request)); });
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
