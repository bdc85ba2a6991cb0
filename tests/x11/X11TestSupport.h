#pragma once
// Helpers of the x11 tests. Every test process runs against its own Xvfb and
// window manager, started by the environment in X11EnvironmentSupport.cpp
// before the first test and stopped after the last; DISPLAY names it.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ChildProcess.h"
#include "foundation/Geometry.h"
#include "platform/PostToMain.h"
#include "platform/x11/XConnection.h"

namespace velkor::x11test {

using namespace std::chrono_literals;

// A fresh connection to the test display (the test fails when there is none).
std::shared_ptr<XConnection> connect();

// What the program says once on a display without a system tray: the test
// display has none unless a test brings its own (X11TestTray.h).
inline const std::string noTrayLine =
    "Swivane: there is no system tray, so the status item is not shown; Swivane --settings opens the settings\n";
// `text` without that notice, for tests that read the program's other lines.
inline std::string withoutNoTrayLine(std::string text) {
  if (auto at = text.find(noTrayLine); at != std::string::npos) text.erase(at, noTrayLine.size());
  return text;
}

// Runs an independent tool (wmctrl, xprop, xdotool) and gives its standard
// output; a failing tool fails the test.
std::string runTool(const std::vector<std::string>& argv);

// Polls `condition` until it holds or `limit` passes; true when it held. For
// outside things (the window manager, clients, the server); to wait for the
// program, sync with it (SwivaneProcess::sync, syncWith).
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 2000ms);
// The same at a gentler `pace`, for a condition that runs tools (a process
// each) and waits for a manager's or a program's start-up, not milliseconds.
bool waitForTools(const std::function<bool()>& condition, std::chrono::milliseconds limit = 2000ms,
                  std::chrono::milliseconds pace = 50ms);

// Sends the sync request to the program with `pid` on the test display and
// waits until it answered: it has then handled every X event its backend got
// before (keys, property changes, client messages) and the main-loop work they
// posted, and its panels are mapped or unmapped accordingly. Not covered:
// clicks and keys that reach its Qt windows, work on its pools and timers (see
// harness/ProgramSync.h). A failure when it does not answer within `limit`.
bool syncWith(pid_t pid, std::chrono::milliseconds limit = 5000ms);

// The window manager's _NET_CLIENT_LIST, read over a connection of its own.
std::vector<uint32_t> managedWindows();
// The Xvfb process of this test run (to pause it with SIGSTOP).
pid_t serverPid();
// Its window manager (to hold it back with SIGSTOP, as a busy one is).
pid_t windowManagerPid();

// A root or window property of 32-bit values (xprop -notype gives the same).
std::vector<uint32_t> cardinalProperty(uint32_t window, const std::string& property);

// A Tk program: wish running `script` from a file named `fileName` (Tk names
// the main window's class after it) in a folder of its own. Waits until the
// window manager has a window with each of `titles`; killed when destroyed.
class TkClient {
 public:
  static std::unique_ptr<TkClient> start(const std::string& fileName, const std::string& script,
                                         const std::vector<std::string>& titles);
  // A Python tkinter program run as `python3 -c script`.
  static std::unique_ptr<TkClient> startPython(const std::string& script, const std::vector<std::string>& titles);
  // A Python tkinter program run from a file named `fileName` (`python3 path`).
  static std::unique_ptr<TkClient> startPythonFile(const std::string& fileName, const std::string& script,
                                                   const std::vector<std::string>& titles);
  ~TkClient();
  pid_t pid() const { return child_.pid(); }
  // The managed (client) window with this title; 0 when there is none.
  uint32_t window(const std::string& title) const;
  // Waits until the window manager has a window with `title` too.
  bool waitForWindow(const std::string& title);

 private:
  TkClient(ChildProcess child, std::filesystem::path folder) : child_(std::move(child)), folder_(std::move(folder)) {}
  static std::unique_ptr<TkClient> spawn(std::vector<std::string> argv, std::filesystem::path folder,
                                         const std::vector<std::string>& titles);
  // Waits until the window manager has a window with each title; keeps them.
  bool find(const std::vector<std::string>& titles);
  ChildProcess child_;
  std::filesystem::path folder_;
  std::map<std::string, uint32_t> windows_;
};

// Our test client with its windows; killed when destroyed.
class TestClient {
 public:
  // `args` are XTestClient options (see XTestClient.cpp), or those of another
  // client `program` (QtTestClient). Waits until every window is managed.
  static std::unique_ptr<TestClient> start(const std::vector<std::string>& args, const std::string& program = {});
  ~TestClient();
  pid_t pid() const { return child_.pid(); }
  const std::vector<uint32_t>& windows() const { return windows_; }
  uint32_t window(size_t i = 0) const { return windows_.at(i); }
  // True once the client has exited (e.g. every window closed).
  bool exited();

 private:
  explicit TestClient(ChildProcess child) : child_(std::move(child)) {}
  ChildProcess child_;
  std::vector<uint32_t> windows_;
};

// The client area's root position as xwininfo reports it ("Absolute
// upper-left"). wmctrl -G and xdotool add the offset inside the frame a second
// time under a reparenting manager, so they serve for sizes only.
Point clientOrigin(uint32_t window);

// Settings and data of this test process in a folder of its own (the
// XDG variables point there), removed at the end.
class PrivateHome {
 public:
  PrivateHome();
  ~PrivateHome();
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

 private:
  std::filesystem::path folder_;
};

// `xdotool getwindowgeometry` of one window; none when it cannot be read.
struct ToolGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};
std::optional<ToolGeometry> toolGeometryOf(uint32_t window);

// Parsed `wmctrl -lpG` line.
struct WmctrlWindow {
  uint32_t id = 0;
  int desktop = 0;
  int32_t pid = 0;
  int x = 0, y = 0, width = 0, height = 0;
  std::string title;
};
std::vector<WmctrlWindow> wmctrlList();

class SwivaneProcess;
// The bundled plugins in the program's plugin folder, and `script` as `name`
// beside them, as a user who added a plugin of their own has it.
void installPlugins(const SwivaneProcess& swivane, const std::string& name, const std::string& script);

// A tool's standard output whatever its exit status (xdotool search fails when
// nothing matches).
std::string toolOutput(const std::vector<std::string>& argv);

// The program's settings window ("Velkor Settings") while it is shown; 0 when
// it is not.
uint32_t settingsWindow();
// A file's whole text; empty when it cannot be read.
std::string fileText(const std::filesystem::path& path);
// How often `part` stands in `text`, overlapping places counted.
size_t occurrences(const std::string& text, const std::string& part);

// This process's environment with `changes` ("NAME=value" replaces NAME, a
// bare "NAME" removes it).
std::vector<std::string> environmentWith(const std::vector<std::string>& changes);

// The window manager's _NET_ACTIVE_WINDOW (0 when none).
uint32_t activeWindow();
// _NET_CURRENT_DESKTOP and a window's _NET_WM_DESKTOP (0xffffffff when unset).
uint32_t currentDesktop();
uint32_t desktopOf(uint32_t window);
// True when the window's _NET_WM_STATE holds `atom` (as xprop shows it).
bool stateHas(uint32_t window, const std::string& atom);

// How a window of ours sits on the screen, read over a connection of its own:
// whether it bypasses the window manager (override-redirect), the window
// holding the keyboard focus, and the root's children from bottom to top with
// the one among them that holds `window` (its frame under the manager).
bool overridesWindowManager(uint32_t window);
uint32_t keyboardFocus();
std::vector<uint32_t> rootStackingBottomToTop();
uint32_t topLevelOf(uint32_t window);
// True when the root child holding `upper` is stacked above the one holding
// `lower`.
bool stackedAbove(uint32_t upper, uint32_t lower);
// Where a window stands in the window manager's stacking list
// (_NET_CLIENT_LIST_STACKING), bottom first; -1 when it is not listed.
int stackingPlace(uint32_t window);
// The override-redirect windows of process `pid` (_NET_WM_PID) that are
// mapped on the root now: one round of requests, quick even while the display
// is busy (xdotool's search reads every window one by one).
std::vector<uint32_t> mappedOverrideRedirectWindowsOf(pid_t pid);
// The status toast of process `pid` on the screen now (its 56-pixel-high
// override-redirect window), and how far down its text reaches: the lowest
// row, from the toast's top, of its label's frame (12 in from the sides, rows
// 8 to 47) that holds light text pixels, -1 without any. Text cut at the
// label's foot reaches row 47.
std::optional<ToolGeometry> shownToastOf(pid_t pid);
int toastTextBottom(const ToolGeometry& toast);
// The colour (0xRRGGBB) on the screen now in the middle of a window's client
// area; 0 when it cannot be read.
uint32_t colourAtMiddle(uint32_t window);

// Asks the window manager to activate or minimize `window` (xdotool) and waits
// until it has; false when it did not follow.
bool activate(uint32_t window);
bool minimize(uint32_t window);

// Another program's edit of the settings file: the whole file replaced, as
// editors do.
void replacePreferencesFile(const std::filesystem::path& preferences, const std::string& text);

// Keys typed through xdotool, by keysym name ("Tab", "Escape", "alt", "m").
void pressKey(const std::string& key);
void releaseKey(const std::string& key);

// Physical keys by X key code, through XTest, as a keyboard sends them: what
// they type is the server layout's business (24 is the key US keyboards label
// Q). Each returns once the server has taken the event.
void tapKeycode(uint8_t keycode);
void holdKeycode(uint8_t keycode);
void releaseKeycode(uint8_t keycode);
// The server's layout set as setxkbmap sets it ("fr"; "us,ru" with variants
// "dvorak" or ","), with group `lockedGroup` (0 the first) locked.
void setKeyboardLayout(const std::string& layouts, const std::string& variants = "", unsigned lockedGroup = 0);
// Holds `modifier` down and presses `key` (one xdotool call, so nothing comes
// between them).
void holdAndPress(const std::string& modifier, const std::string& key);

// Two applications of one window each: `first` in front, `second` used just
// before it, so switching back goes to `second`. Both null (with a failure)
// when the window manager did not follow.
struct TwoApplications {
  std::unique_ptr<TestClient> first;
  std::unique_ptr<TestClient> second;
};
TwoApplications frontAndPrevious();

// The real program against the test display, with its settings and data in a
// private folder of its own (made here, removed at the end), so it neither
// reads the user's nor another test's. Ending stops the program and lets go
// of Alt, which a session may have left held.
class SwivaneProcess {
 public:
  explicit SwivaneProcess(std::string program);
  ~SwivaneProcess();
  SwivaneProcess(const SwivaneProcess&) = delete;
  SwivaneProcess& operator=(const SwivaneProcess&) = delete;

  // Starts the program with `args`; `changes` go over the environment as in
  // environmentWith(). False (with a failure) when it could not be started.
  bool start(const std::vector<std::string>& args = {}, const std::vector<std::string>& changes = {});
  // Put before the program's command line (a command that execs the rest,
  // so the pid stays the program's).
  std::vector<std::string> wrapper;
  ChildProcess& child() { return *child_; }
  // The private folder: "config" and "data" in it are the program's
  // XDG_CONFIG_HOME and XDG_DATA_HOME. Made before the program starts.
  const std::filesystem::path& folder() const { return home_; }
  // Writes the program's settings file (a JSON object of user defaults);
  // call before start().
  void writeSettings(const std::string& json);
  pid_t pid() const { return child_->pid(); }
  // The private folder: "config" is its XDG_CONFIG_HOME, "data" its XDG_DATA_HOME.
  const std::filesystem::path& home() const { return home_; }
  // Its private $XDG_RUNTIME_DIR, where the running instance can be found.
  std::string runtimeDirectory() const { return (home_ / "runtime").string(); }

  // The program's windows that are mapped (its panel while a session is open).
  std::vector<uint32_t> mappedWindows();
  bool panelShown() { return !mappedWindows().empty(); }
  // Runs `action` (a click on the status item, a key that opens a submenu) and
  // waits until the program maps a window it did not show before: a menu takes
  // keys only once it is up.
  bool showsNewWindowAfter(const std::function<void()>& action, std::chrono::milliseconds limit = 3000ms);

  // Waits until the program has started (waitStarted), holds Alt, presses Tab
  // and syncs: true when the panel is shown then (a few attempts, as a press
  // may miss a program that is still settling). Alt stays held when it
  // worked. (`perAttempt` is added to the sync's limit.)
  bool openSession(std::chrono::milliseconds perAttempt = 500ms) { return openSessionWith("alt", perAttempt); }
  // The same with another modifier (a profile's, such as "ctrl").
  bool openSessionWith(const std::string& modifier, std::chrono::milliseconds perAttempt = 500ms);
  // Waits until the program has its grabs: a session opened and cancelled
  // with Escape, Alt let go again.
  bool waitReady(std::chrono::milliseconds perAttempt = 500ms);

  // The sync request (see syncWith()) to this program: true once it answered.
  bool sync(std::chrono::milliseconds limit = 5000ms);
  // Polls the sync request until the program answers for the first time: its
  // main loop runs, so its keyboard grabs are taken. False (with a failure)
  // when it ended or did not answer within `limit`.
  bool waitStarted(std::chrono::milliseconds limit = 20000ms);

  // Started with --diagnostics: waits until the first plugin pass is applied,
  // since features (search, groups, the large preview) are off until then.
  bool waitForPlugins(std::chrono::milliseconds limit = 20000ms) {
    return errorsUntil("Velkor plugins: ", limit).find("Velkor plugins: ") != std::string::npos;
  }

  // Standard error read so far, reading on for up to `limit` until it holds
  // `needle`.
  std::string errorsUntil(const std::string& needle, std::chrono::milliseconds limit) {
    return errorsUntilCount(needle, 1, limit);
  }
  // The same, until `needle` occurs `count` times.
  std::string errorsUntilCount(const std::string& needle, size_t count, std::chrono::milliseconds limit);
  // With --diagnostics: the window lists completed so far, reading what the
  // program has written (after a sync, that is every list it completed).
  size_t completedSessions();
  // With --diagnostics: waits until more than `seen` window lists completed.
  bool waitSessionComplete(size_t seen, std::chrono::milliseconds limit = 10000ms);
  const std::string& errors() const { return errors_; }

  // Lets go of Alt and stops the program (SIGTERM, then SIGKILL after `grace`).
  Result<ExitStatus, ChildError> stop(std::chrono::milliseconds grace = 2000ms);

 private:
  std::string program_;
  std::filesystem::path home_;
  std::optional<ChildProcess> child_;
  std::string errors_;
};

// Stands in for the main loop: the backends' reader threads post work, which
// runs on the test's thread when it drains the queue.
class MainQueue {
 public:
  PostToMain post();
  // Runs the posted work in order, including work posted meanwhile.
  void drain();

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> work_;
};

}  // namespace velkor::x11test
