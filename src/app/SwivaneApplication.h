#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/DesktopBackend.h"
#include "app/ProgramLoop.h"
#include "settings/ShortcutDescription.h"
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

class IdleTrim;

class InputEventSource;
class InstanceLock;
class Sidebar;
class SwivaneProgram;
class TerminationSignals;
class TerminationWatch;

// The one application object of Swivane: what a process has (its arguments,
// the X connection, the one-instance lock and the requests of later starts,
// the loop, the thread pools, the preferences file) and the program built
// over them, on the X display or on a simulated desktop with --sim-scenario.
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
  // The process's termination signals (SIGTERM, SIGINT, SIGHUP) end it the
  // way Quit in the status menu does. For the program's own process: the
  // handlers are process-wide.
  // `caught`: the signals watched since before start; null catches them from now on.
  void quitOnTerminationSignals(std::unique_ptr<TerminationSignals> caught = nullptr);

  MainLoop& loop() { return programLoop_->mainLoop(); }

  // The program's background executors (benchmarks and tests put work beside its own).
  const Executors& executors() const { return *executors_; }
  // The X display's connection; none on the simulated desktop (benchmarks
  // watch its events beside the program's).
  std::shared_ptr<XConnection> xConnection() const { return desktop_ ? desktop_->connection : nullptr; }
  const std::shared_ptr<Switcher>& switcher() const;
  // The edge sidebar.
  std::shared_ptr<Sidebar> sidebar() const;
  // The switcher's browser tabs (tab rows, refreshes, cached tab pictures).
  const std::shared_ptr<BrowserTabs>& browserTabs() const;
  SwivaneProgram& program() const { return *program_; }
  // The panel's text was drawn once while idle after start (not when a
  // session had begun first).
  bool panelTextWarmed() const { return panelTextWarmed_; }
  // The X display's window list was read whole once while idle after start
  // (not when a session had begun first); set on a pool thread.
  bool windowListWarmed() const { return windowListWarmed_; }
  // The first session's view was laid out and painted unseen while idle
  // after start (not when a session had begun first).
  bool firstViewRehearsed() const { return firstViewRehearsed_; }

 private:
  SwivaneApplication() = default;
  bool build(const std::vector<std::string>& args);
  // One instance per user and display: false when another one runs (the
  // request, if any, was handed to it).
  bool claimInstance();
  // Carries out a launch request; empty when done, else why not.
  std::string performLaunchRequest(const std::string& request);
  void queueLaunchActions();
  // Reads the X display's window list once on a pool thread (idle after
  // start), then runs `then` on the main loop.
  void warmWindowList(std::function<void()> then);
  // Lays out and paints the first session's view unseen (idle after start),
  // so what that session keeps is made before it and held from then on.
  void rehearseFirstView();
  // Once sessions stopped a while, the panel keeps only the last session's
  // images, its scroll areas and the controller let go of the last rows, and
  // the heap is trimmed.
  void watchRestingPanelImages(MainLoop& loop, const std::function<bool()>& busy);
  // Grabs the profiles' shortcuts on the X display when they changed.
  void setShortcuts(const std::vector<SwitcherProfile>& profiles);
  // Says which profiles have no shortcut now (standard error, a status toast
  // once, the settings window's Profiles tab), and which have it back.
  void reportShortcutProblems();
  void showShortcutProblems();
  // Takes the fast-search keys while fast search is on, lets them go when off.
  void updateSearchKeys();

  // Declared in the order they are built: each part goes before the parts it
  // reaches, and so outlives them.
  LaunchOptions options_;
  bool handedOff_ = false;
  std::unique_ptr<ProgramLoop> programLoop_;
  std::unique_ptr<TerminationWatch> termination_;
  // Serves later instances' requests; its thread posts to the loop.
  std::unique_ptr<InstanceLock> instance_;
  std::unique_ptr<GlobalPools> pools_;
  std::optional<Executors> executors_;
  std::optional<DesktopBackend> desktop_;
  std::unique_ptr<Preferences> preferences_;
  // The keyboard and mouse: the X display's, or a source nothing feeds on the
  // simulated desktop.
  std::unique_ptr<InputEventSource> input_;
  X11InputEventSource* x11Input_ = nullptr;
  // The shortcuts last handed to the X display; none before the first.
  std::optional<std::vector<GrabbedShortcut>> shortcuts_;
  // The profiles they were made from, and the ones said to have no shortcut.
  std::vector<SwitcherProfile> profiles_;
  std::vector<ProfileShortcutProblem> shortcutProblems_;
  // Hears the fast-search settings change.
  std::optional<uint64_t> searchKeysObserver_;
  std::unique_ptr<Launcher> launcher_;
  // Everything else: the controller and what it works with.
  std::unique_ptr<SwivaneProgram> program_;
  // Gives freed memory back after a session and after applications came and went.
  std::shared_ptr<IdleTrim> idleTrim_;
  // Lets go of the window captures' buffers once sessions stopped a while.
  std::shared_ptr<IdleTrim> captureRelease_;
  // Keeps only the last session's panel images then (on the main thread).
  std::shared_ptr<IdleTrim> panelImagesRelease_;
  bool panelTextWarmed_ = false;
  std::atomic<bool> windowListWarmed_{false};
  bool firstViewRehearsed_ = false;
};

}  // namespace velkor
