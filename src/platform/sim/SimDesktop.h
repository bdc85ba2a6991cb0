#pragma once
// An in-memory desktop built from a scenario: applications, processes, windows,
// Spaces and displays, answering the platform interfaces on virtual time.
//
// Accessibility requests cost virtual time: each has a latency (the
// application's, per attribute, or a fault's). A request whose latency exceeds
// the element's messaging time-out fails with cannotComplete at once; nothing
// ever sleeps or waits (unless a test asks time-outs to wait, see
// setTimeOutsWait), and the clock is never moved by a request. Every request
// is logged with its thread, time and cost.
//
// Scripted events fire from pump(), which the test calls after moving the clock;
// notifications then go to the main thread through the injected poster.
//
// One mutex guards the model, so requests from worker threads are safe; no
// callback is ever called with it held.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Result.h"
#include "platform/Accessibility.h"
#include "platform/KernelProcessInfo.h"
#include "platform/Launcher.h"
#include "platform/PostToMain.h"
#include "platform/Screens.h"
#include "platform/SpacesSource.h"
#include "platform/Theme.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/sim/SimScenario.h"

namespace velkor {

class SimElement;
class SimObserver;
class SimRunningApplication;

// One Accessibility request as the desktop saw it.
struct SimRequest {
  enum class Operation { copy, set, action, names, windowNumber };
  double time = 0;  // the clock's now() when it arrived
  std::thread::id thread;
  Operation operation = Operation::copy;
  int32_t pid = 0;
  uint32_t windowId = 0;  // 0 for the application element
  std::string name;       // attribute or action
  AXError result = AXError::success;
  double cost = 0;  // virtual seconds it took (at most the time-out)
};

// A request the launcher received.
struct SimLaunchRecord {
  enum class Kind { openUrl, launchApplication, reveal } kind{};
  std::string target;  // URL, bundle identifier or path
  std::optional<std::string> applicationPath;
  std::vector<std::string> arguments;
};

// The model's view of one window, for test assertions.
struct SimWindowState {
  uint32_t id = 0;
  int32_t pid = 0;
  LooseValue title;
  Rect frame;
  bool minimized = false;
  bool fullScreen = false;
  std::vector<uint64_t> spaces;
  bool onScreen = false;
};

class SimDesktop final : public std::enable_shared_from_this<SimDesktop>,
                         public Accessibility,
                         public WindowServer,
                         public SpacesSource,
                         public Workspace,
                         public KernelProcessInfo,
                         public Screens,
                         public Theme,
                         public Launcher {
  struct Passkey {};

 public:
  // What an element reference points at.
  struct Target {
    bool application = false;
    bool systemWide = false;
    int32_t pid = 0;
    uint64_t windowSerial = 0;
    uint32_t windowId = 0;
  };

  static std::shared_ptr<SimDesktop> create(SimScenario scenario, const Clock& clock,
                                            PostToMain postToMain = postInline());
  static Result<std::shared_ptr<SimDesktop>, SimScenarioError> fromFile(const std::string& path, const Clock& clock,
                                                                        PostToMain postToMain = postInline());
  SimDesktop(Passkey, SimScenario scenario, const Clock& clock, PostToMain postToMain);
  ~SimDesktop() override;

  // Fires every scripted event that is due at the clock's now(), in time order.
  void pump();

  // --- Accessibility
  AXElementRef applicationElement(int32_t pid) override;
  AXElementRef systemWideElement() override;
  bool isProcessTrusted(bool prompt) override;
  bool windowNumberFunctionAvailable() const override;
  Result<uint32_t, AXError> windowNumber(const AXElementRef& element) const override;
  Result<AXObserverRef, AXError> createObserver(int32_t pid, AXObserverCallback callback) override;
  // The window element of a window, as an "AXWindows" read would hand it out.
  AXElementRef windowElement(uint32_t windowId);

  // --- Window server
  std::optional<LooseValue> windowListValue() const override;

  // --- Spaces
  int32_t connectionId() const override;
  bool managedDisplaySpacesAvailable() const override;
  std::optional<LooseValue> managedDisplaySpaces() const override;
  bool spacesForWindowsAvailable() const override;
  std::optional<LooseValue> spacesForWindows(int32_t mask, std::span<const uint32_t> windowNumbers) const override;
  bool moveWindowsAvailable() const override;
  bool moveWindowsToSpace(std::span<const uint32_t> windowNumbers, uint64_t spaceId) override;
  bool switchSpaceAvailable() const override;
  bool switchToSpace(uint64_t spaceId) override;

  // --- Workspace
  std::vector<RunningApplicationRef> runningApplications() const override;
  RunningApplicationRef frontmostApplication() const override;
  std::optional<std::string> applicationPath(const std::string& bundleIdentifier) const override;
  WorkspaceSubscription subscribe(WorkspaceNotification kind, WorkspaceCallback callback) override;
  void unsubscribe(WorkspaceSubscription token) override;

  // --- Kernel process information
  std::optional<TaskInfo> taskInfo(int32_t pid) const override;
  std::optional<std::string> executablePath(int32_t pid) const override;
  int listAllPids(std::span<int32_t> into) const override;
  uint32_t currentUid() const override;
  std::optional<std::string> realPath(const std::string& path) const override;

  // --- Screens and theme
  std::vector<Screen> screens() const override;
  Point pointerLocation() const override;
  ScreenSpace space() const override;
  Appearance appearance() const override;

  // --- Launcher
  Result<void, LaunchError> openUrl(const std::string& url, const std::optional<std::string>& applicationPath) override;
  Result<int32_t, LaunchError> launchApplication(const LaunchRequest& request) override;
  Result<void, LaunchError> revealInFileBrowser(const std::string& path) override;

  // --- Mutators for tests (each posts the notifications the change causes)
  void addWindow(const SimWindowSpec& window);
  bool closeWindow(uint32_t windowId);
  bool setTitle(uint32_t windowId, const LooseValue& title);
  bool setMinimized(uint32_t windowId, bool minimized);
  bool setFrame(uint32_t windowId, const Rect& frame);
  // Makes the window its application's focused and main window and raises it
  // (a window that takes no input is only raised).
  bool focusWindow(uint32_t windowId);
  bool activate(int32_t pid, bool allWindows = false);
  bool setHidden(int32_t pid, bool hidden);
  // The process exits; its application terminates and its windows go away.
  bool exitProcess(int32_t pid);
  // A new process takes the number of an exited one (exiting it first when it
  // still runs): same pid, later start time, another executable.
  void reusePid(int32_t pid, const std::string& executable);
  // A new application (and its process unless one runs with that number).
  RunningApplicationRef launch(const SimAppSpec& app);
  void setTrusted(bool trusted);
  void injectFault(const SimFaultSpec& fault);
  void setLatency(int32_t pid, double seconds, const std::optional<std::string>& attribute = std::nullopt);
  // On: a request that times out keeps its thread until the clock has passed
  // its time-out, as one to an application that does not answer would, for
  // tests that run readers on threads of their own. Off lets every waiting
  // request go at once.
  void setTimeOutsWait(bool wait);
  void setFunctions(const SimFunctions& functions);
  void setRawWindowList(std::optional<LooseValue> list);
  void setRawManagedDisplaySpaces(std::optional<LooseValue> answer);
  void setRawSpacesForWindow(uint32_t windowId, std::optional<LooseValue> answer);
  void setPointer(Point topLeftGlobal);
  void postWorkspaceNotification(WorkspaceNotification kind, int32_t pid = 0);

  // --- Inspection
  std::vector<SimRequest> requestLog() const;
  // Requests for one attribute or action name, of one process when pid != 0.
  size_t requestCount(const std::string& name, int32_t pid = 0) const;
  void clearRequestLog();
  std::vector<SimLaunchRecord> launchRecords() const;
  std::optional<SimWindowState> window(uint32_t windowId) const;
  // The application's focused window, if it has one.
  std::optional<uint32_t> focusedWindowOf(int32_t pid) const;
  // Front-to-back order of all windows.
  std::vector<uint32_t> stackingOrder() const;
  std::vector<uint64_t> currentSpaces() const;
  int trustPrompts() const;

 private:
  friend class SimElement;
  friend class SimObserver;
  friend class SimRunningApplication;

  struct Process {
    uint64_t serial = 0;
    SimProcessSpec spec;
  };
  struct App {
    uint64_t serial = 0;
    SimAppSpec spec;
    std::shared_ptr<SimRunningApplication> object;
    std::optional<uint32_t> focusedWindow;
    std::optional<uint32_t> mainWindow;
  };
  struct Window {
    uint64_t serial = 0;
    uint64_t appSerial = 0;  // 0: no application owns it
    SimWindowSpec spec;
  };
  struct Display {
    SimDisplaySpec spec;
  };
  struct Fault {
    SimFaultSpec spec;
    int remaining = 0;  // -1: unlimited
    int toSkip = 0;
  };
  struct AXNotice {
    int32_t pid = 0;
    uint64_t windowSerial = 0;  // 0: about the application element
    uint32_t windowId = 0;
    std::string name;
  };
  struct Pending {
    std::vector<WorkspaceEvent> workspace;
    std::vector<AXNotice> ax;
  };
  struct Subscription {
    WorkspaceNotification kind{};
    WorkspaceCallback callback;
  };

  // Everything below runs with mutex_ held unless noted.
  App* liveApp(int32_t pid);
  const App* liveApp(int32_t pid) const;
  App* appBySerial(uint64_t serial);
  const App* appBySerial(uint64_t serial) const;
  Window* windowById(uint32_t id);
  const Window* windowById(uint32_t id) const;
  const Window* windowBySerial(uint64_t serial) const;
  Window* windowBySerial(uint64_t serial);
  Process* liveProcess(int32_t pid);
  const Process* liveProcess(int32_t pid) const;
  bool onShownSpace(const Window& w) const;
  bool isOnScreen(const Window& w) const;
  bool isAXListed(const Window& w) const;
  std::vector<const Window*> windowsOf(const App& app) const;
  std::optional<uint32_t> defaultFocus(const App& app) const;
  void raise(Window& w);
  void addProcessLocked(SimProcessSpec spec);
  App& addAppLocked(SimAppSpec spec, Pending& pending);
  void addWindowLocked(const SimWindowSpec& spec, Pending& pending);
  bool closeWindowLocked(uint32_t id, Pending& pending);
  bool setTitleLocked(uint32_t id, const LooseValue& title, Pending& pending);
  bool setMinimizedLocked(uint32_t id, bool minimized, Pending& pending);
  bool focusWindowLocked(uint32_t id, Pending& pending);
  bool activateLocked(int32_t pid, const ActivationOptions& options, Pending& pending);
  bool setHiddenLocked(int32_t pid, bool hidden, Pending& pending);
  bool exitProcessLocked(int32_t pid, Pending& pending);
  void reusePidLocked(int32_t pid, const std::string& executable, Pending& pending);
  bool switchSpaceLocked(uint64_t spaceId, Pending& pending);
  bool moveWindowLocked(uint32_t id, uint64_t spaceId, Pending& pending);
  void setFrontmostLocked(uint64_t appSerial, Pending& pending);
  void applyEventLocked(const SimEventSpec& event, Pending& pending);
  RunningApplicationRef appObject(const App& app) const;

  // Not under the lock: hands notifications to the main thread.
  void deliver(Pending pending);
  // Runs one change under the lock (`change(pending)` says whether it took),
  // then delivers what it caused.
  template <class Change>
  bool mutate(Change change) {
    Pending pending;
    bool ok = false;
    {
      std::lock_guard lock(mutex_);
      ok = change(pending);
    }
    deliver(std::move(pending));
    return ok;
  }

  // Accessibility requests from elements (take the lock themselves).
  Result<AXValue, AXError> copyAttribute(const Target& target, float timeout, const std::string& name);
  AXError setAttribute(const Target& target, float timeout, const std::string& name, const AXValue& value);
  AXError performAction(const Target& target, float timeout, const std::string& name);
  // Admits, runs and logs one request that may change the desktop, then
  // hands its notifications on once the lock is let go.
  template <class Change>
  AXError changeRequest(const Target& target, float timeout, SimRequest::Operation op, const std::string& name,
                        Change change);
  Result<std::vector<std::string>, AXError> names(const Target& target, float timeout, bool actions);
  // After a request: waits out the calling thread's time-out while time-outs
  // wait (not with the lock held).
  void waitOutTimeOut();
  // Decides latency, time-out and faults of one request; success means go on.
  AXError admitLocked(const Target& target, float timeout, SimRequest::Operation op, const std::string& name,
                      double& cost);
  void logLocked(const Target& target, SimRequest::Operation op, const std::string& name, AXError result, double cost);
  AXElementRef makeWindowElementLocked(const Window& w);
  void removeObserver(SimObserver* observer);

  // Runs-on-main helpers for application objects.
  bool appActivate(uint64_t serial, const ActivationOptions& options);
  bool appSetHidden(uint64_t serial, bool hidden);
  bool appTerminate(uint64_t serial);

  const Clock& clock_;
  PostToMain post_;
  double createdAt_ = 0;

  mutable std::mutex mutex_;
  SimScenario config_;  // global settings; the lists below hold the live model
  uint64_t nextSerial_ = 1;
  std::vector<Process> processes_;
  std::vector<App> apps_;
  std::vector<Window> windows_;  // front to back
  std::vector<Display> displays_;
  std::vector<Fault> faults_;
  std::vector<SimEventSpec> events_;  // sorted by time
  size_t nextEvent_ = 0;
  uint64_t frontmost_ = 0;  // app serial; 0: none
  std::vector<SimRequest> log_;
  bool timeOutsWait_ = false;
  std::map<std::thread::id, double> timedOutUntil_;  // while time-outs wait
  std::vector<SimLaunchRecord> launches_;
  std::map<WorkspaceSubscription, Subscription> subscriptions_;
  WorkspaceSubscription nextToken_ = 1;
  std::vector<std::weak_ptr<SimObserver>> observers_;
  int trustPrompts_ = 0;
  uint64_t lastStartMicros_ = 0;
};

}  // namespace velkor
