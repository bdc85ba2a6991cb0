// Starts the harness's private Xvfb and window manager before the first test
// of the process, and stops both after the last.
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "harness/ProgramSync.h"
#include "harness/XTestDisplay.h"
#include "x11/X11TestSupport.h"

// Gives X11 tests what they need to drive real programs and judge the result from outside. Clients
// and the program under test run as child processes owned by objects whose destructors end them
// and remove their private folders. Questions about windows go through command-line tools, window
// manager properties or short-lived XCB connections, and since the window manager acts in its own
// time, most actions are followed by polling until the expected state shows. The environment's
// SetUp must have set DISPLAY before the rest is used. Failures are mostly recorded in the running
// test, with an empty, null, false or zero result for the caller to check.
extern char** environ;

namespace velkor::x11test {

namespace {

class X11Environment;
// Holds the pointer in a function-local static, so it is ready whenever it is first asked for,
// whatever the order of static initialisation. It is returned by reference so that SetUp can fill
// it in; until then it is null.
X11Environment*& environment() {
  static X11Environment* current = nullptr;
  return current;
}

class X11Environment : public testing::Environment {
 public:
  // Gives -1 while no display is held: before SetUp, after a failed start and after TearDown.
  pid_t serverPid() const { return display_ ? display_->serverPid() : -1; }
  pid_t windowManagerPid() const { return display_ ? display_->windowManagerPid() : -1; }

  void SetUp() override {
    environment() = this;
    auto display = xharness::XTestDisplay::start();
    // A failed start leaves SetUp here, so display_ stays null and DISPLAY keeps its former value.
    ASSERT_TRUE(display.ok()) << display.error();
    display_ = std::move(display.value());
    ::setenv("DISPLAY", display_->name().c_str(), 1);
  }

  void TearDown() override { display_.reset(); }

 private:
  std::unique_ptr<xharness::XTestDisplay> display_;
};

// The variable exists for the call's side effect: it registers the environment during static
// initialisation, before the tests run. GoogleTest takes ownership of the object and deletes it
// itself.
[[maybe_unused]] testing::Environment* const registered = testing::AddGlobalTestEnvironment(new X11Environment);

}  // namespace

// Null before SetUp, so asking early gives -1 instead of following a null pointer.
pid_t serverPid() { return environment() ? environment()->serverPid() : -1; }
pid_t windowManagerPid() { return environment() ? environment()->windowManagerPid() : -1; }

// Opens a connection per call. A failure is recorded without ending the test, so callers must
// handle the null pointer that comes back.
std::shared_ptr<XConnection> connect() {
  auto c = XConnection::open();
  EXPECT_TRUE(c.ok()) << "no connection to " << (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(unset)");
  return c ? c.value() : nullptr;
}

// For tools that are expected to work: a failed spawn, a timeout or a non-zero exit each fail the
// test. After a non-zero exit the output is still returned. toolOutput is the silent counterpart.
// argv must not be empty, as its first entry names the tool in the messages.
std::string runTool(const std::vector<std::string>& argv) {
  SpawnOptions options;
  options.argv = argv;
  auto child = ChildProcess::spawn(options);
  if (!child) {
    ADD_FAILURE() << argv[0] << " could not be started: " << toString(child.error().kind);
    return {};
  }
  auto out = child->communicate({}, {.timeout = 5000ms});
  if (!out) {
    ADD_FAILURE() << argv[0] << " failed: " << toString(out.error().kind);
    return {};
  }
  EXPECT_TRUE(out->status.success()) << argv[0] << ": " << out->standardError;
  return out->standardOutput;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  return xharness::pollUntil(condition, limit);
}

// The condition is tested before the clock, so it runs at least once even with a zero limit, and
// once more after the sleep that crosses the deadline. With a quick condition, a limit of 250 ms
// and a pace of 100 ms, the tests fall at about 0, 100, 200 and 300 ms.
bool waitForTools(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                  std::chrono::milliseconds pace) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pace);
  }
}

std::vector<uint32_t> cardinalProperty(uint32_t window, const std::string& property) {
  return xharness::cardinalProperty("", window, property);
}

// _NET_CLIENT_LIST is a property of the root window, which is asked for here as window 0.
std::vector<uint32_t> managedWindows() { return cardinalProperty(0, "_NET_CLIENT_LIST"); }

// Null means the client did not start. Windows that the manager does not take in time fail the
// test too, but the running client is still returned, unlike in TkClient::spawn.
std::unique_ptr<TestClient> TestClient::start(const std::vector<std::string>& args, const std::string& program) {
  auto started =
      program.empty() ? xharness::startClient(args) : xharness::startClient(args, {}, std::chrono::seconds(5), program);
  if (!started) {
    ADD_FAILURE() << started.error();
    return nullptr;
  }
  // The process gets its owner before the wait, so that leaving this function early still kills
  // it.
  std::unique_ptr<TestClient> client(new TestClient(std::move(started->process)));
  client->windows_ = std::move(started->windows);
  const bool managed = waitUntil([&] { return xharness::managed("", client->windows_); });
  EXPECT_TRUE(managed) << "the window manager did not take the test windows";
  return client;
}

TestClient::~TestClient() { child_.kill(); }

namespace {

// A folder of its own holding `script` as `fileName`; the file's path.
std::filesystem::path scriptFile(const std::string& fileName, const std::string& script) {
  // The process id keeps parallel test programs apart and the counter keeps calls within one
  // apart: the third call in process 4242 uses velkor-tk-4242-3.
  static int made = 0;
  const auto folder = std::filesystem::temp_directory_path() /
                      ("velkor-tk-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
  std::filesystem::create_directories(folder);
  // The unnamed stream is closed at the end of this statement, so the script is fully written
  // before an interpreter is given its path.
  std::ofstream(folder / fileName) << script;
  return folder / fileName;
}

}  // namespace

std::unique_ptr<TkClient> TkClient::start(const std::string& fileName, const std::string& script,
                                          const std::vector<std::string>& titles) {
  const auto file = scriptFile(fileName, script);
  // Passing the parent folder hands it over to the client, which deletes it with the script.
  return spawn({"wish", file.string()}, file.parent_path(), titles);
}

std::unique_ptr<TkClient> TkClient::startPython(const std::string& script, const std::vector<std::string>& titles) {
  // The script travels on the command line, so there is no folder; the empty path tells the
  // cleanup code to remove nothing.
  return spawn({"python3", "-c", script}, {}, titles);
}

std::unique_ptr<TkClient> TkClient::startPythonFile(const std::string& fileName, const std::string& script,
                                                    const std::vector<std::string>& titles) {
  const auto file = scriptFile(fileName, script);
  return spawn({"python3", file.string()}, file.parent_path(), titles);
}

// Takes over the folder, whichever way it ends. Returns null unless every title was found.
std::unique_ptr<TkClient> TkClient::spawn(std::vector<std::string> argv, std::filesystem::path folder,
                                          const std::vector<std::string>& titles) {
  SpawnOptions options;
  options.argv = std::move(argv);
  auto child = ChildProcess::spawn(options);
  if (!child) {
    ADD_FAILURE() << options.argv.front() << " could not be started: " << toString(child.error().kind);
    // No TkClient exists yet to clean up, so the folder has to be removed here.
    if (!folder.empty()) std::filesystem::remove_all(folder);
    return nullptr;
  }
  std::unique_ptr<TkClient> client(new TkClient(std::move(*child), folder));
  const bool shown = client->find(titles);
  EXPECT_TRUE(shown) << "the window manager did not take the Tk windows";
  // When the titles did not show up, client is destroyed on return, which kills the program and
  // removes its folder.
  return shown ? std::move(client) : nullptr;
}

// Adds to windows_ and never clears it, so titles found by an earlier call stay known and get a
// new id if they are listed again. Titles must match exactly; if several windows share one, the
// last listed wins.
bool TkClient::find(const std::vector<std::string>& titles) {
  // wmctrl is a process of its own: it is asked again when the manager's list
  // changes, and now and then for a title set after its window was taken.
  std::vector<uint32_t> listed;
  auto asked = std::chrono::steady_clock::now();
  bool first = true;
  return waitUntil(
      [&] {
        auto now = managedWindows();
        const auto time = std::chrono::steady_clock::now();
        // Keeps the fast poll from starting a process each time: with an unchanged list, a poll 40
        // ms after the last question returns at once, while one at 120 ms asks again. The first
        // flag makes the opening poll ask even when the manager's list is still empty and so
        // equals listed.
        if (!first && now == listed && time - asked < 100ms) return false;
        first = false;
        listed = std::move(now);
        asked = time;
        for (const auto& w : wmctrlList())
          if (std::find(titles.begin(), titles.end(), w.title) != titles.end()) windows_[w.title] = w.id;
        return std::all_of(titles.begin(), titles.end(), [&](const std::string& t) { return windows_.count(t) > 0; });
      },
      10000ms);
}

TkClient::~TkClient() {
  // The program goes first, so that it is no longer using the folder when that is deleted. The
  // error_code overload keeps a failed removal from throwing out of the destructor.
  child_.kill();
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

bool TkClient::waitForWindow(const std::string& title) { return find({title}); }

// Looks only at what find has already stored; 0, which is no window's id in X, means the title is
// unknown.
uint32_t TkClient::window(const std::string& title) const {
  auto it = windows_.find(title);
  return it == windows_.end() ? 0 : it->second;
}

bool TestClient::exited() { return child_.tryWait().has_value(); }

// Parses the text of xwininfo: std::stod skips the blanks after the label and stops at the line's
// end.
Point clientOrigin(uint32_t window) {
  auto text = runTool({"xwininfo", "-id", std::to_string(window)});
  auto number = [&](const std::string& label) {
    auto at = text.find(label);
    // A missing label yields a coordinate far off any screen, so a comparison in the test fails
    // instead of std::stod throwing on the wrong text.
    return at == std::string::npos ? -1e9 : std::stod(text.substr(at + label.size()));
  };
  return Point{number("Absolute upper-left X:"), number("Absolute upper-left Y:")};
}

std::vector<WmctrlWindow> wmctrlList() {
  std::vector<WmctrlWindow> out;
  // wmctrl reads the client list, then each window: a window closed in between
  // makes it fail with BadWindow. That is a moving list, not an error; read again.
  std::string text;
  // Only a BadWindow failure is repeated, and at most five runs are made: attempts 0 to 4, the
  // last of which reports its error.
  for (int attempt = 0;; ++attempt) {
    SpawnOptions options;
    options.argv = {"wmctrl", "-lpG"};
    auto child = ChildProcess::spawn(options);
    if (!child) {
      ADD_FAILURE() << "wmctrl could not be started: " << toString(child.error().kind);
      return out;
    }
    auto run = child->communicate({}, {.timeout = 5000ms});
    if (!run) {
      ADD_FAILURE() << "wmctrl failed: " << toString(run.error().kind);
      return out;
    }
    if (run->status.success()) {
      text = run->standardOutput;
      break;
    }
    const bool vanished = run->standardError.find("BadWindow") != std::string::npos;
    if (!vanished || attempt == 4) {
      ADD_FAILURE() << "wmctrl: " << run->standardError;
      return out;
    }
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    WmctrlWindow w;
    std::string id, host;
    // Follows the column order of wmctrl -lpG, with the title as the rest of the line because it
    // may contain blanks. From "0x01c00007 0 4321 10 20 300 200 host My window" come id 29360135,
    // desktop 0, pid 4321, position 10,20, size 300x200 and title "My window".
    f >> id >> w.desktop >> w.pid >> w.x >> w.y >> w.width >> w.height >> host;
    w.id = uint32_t(std::stoul(id, nullptr, 16));
    std::getline(f, w.title);
    // Drops only the blank that separates host and title; further leading blanks belong to the
    // title and must survive for exact matching.
    if (!w.title.empty() && w.title[0] == ' ') w.title.erase(0, 1);
    out.push_back(w);
  }
  return out;
}

// Fills the plugin folder below the directory that SwivaneProcess::start passes as XDG_DATA_HOME.
// File system errors throw, since no error_code is given.
void installPlugins(const SwivaneProcess& swivane, const std::string& name, const std::string& script) {
  namespace fs = std::filesystem;
  const fs::path folder = swivane.home() / "data" / "Swivane" / "Plugins";
  fs::create_directories(folder);
  fs::permissions(swivane.home() / "data" / "Swivane", fs::perms::owner_all);
  fs::permissions(folder, fs::perms::owner_all);
  for (const auto& entry : fs::directory_iterator(VELKOR_BUNDLED_PLUGINS))
    if (entry.path().extension() == ".js")
      fs::copy_file(entry.path(), folder / entry.path().filename(), fs::copy_options::overwrite_existing);
  // Written after the bundled files are copied, so a script with the name of a bundled plugin
  // replaces it.
  std::ofstream(folder / name) << script;
  // Comes last because copied files bring their source's permissions and the new script gets those
  // of the umask; afterwards each entry is readable and writable by its owner alone.
  for (const auto& entry : fs::directory_iterator(folder))
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write);
}

// A failed spawn or a timeout gives an empty string, and the exit status is ignored. This suits
// polling, where a tool failing on a window that is not there yet just means "not yet"; callers
// cannot tell failure from empty output.
std::string toolOutput(const std::vector<std::string>& argv) {
  SpawnOptions options;
  options.argv = argv;
  auto child = ChildProcess::spawn(options);
  if (!child) return {};
  auto out = child->communicate({}, {.timeout = 5000ms});
  return out ? out->standardOutput : std::string();
}

// The anchored pattern keeps out windows that merely contain the words. The first match is taken,
// and 0 means there is none.
uint32_t settingsWindow() {
  std::istringstream ids(toolOutput({"xdotool", "search", "--onlyvisible", "--name", "^Velkor Settings$"}));
  std::string line;
  return std::getline(ids, line) && !line.empty() ? static_cast<uint32_t>(std::stoul(line)) : 0;
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Moves on by one character after a match, so overlapping matches count: "aa" occurs twice in
// "aaa", where occurrencesIn finds it once.
size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Changes the test process's own environment, for code that runs inside the test; SwivaneProcess
// instead gives its variables to the child alone.
PrivateHome::PrivateHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velkor-home-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so pattern holds the real folder name only after
  // the call succeeds.
  if (::mkdtemp(pattern.data())) folder_ = pattern;
  ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
}

PrivateHome::~PrivateHome() {
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

// Gives no value if the tool printed nothing usable, for instance because the window is gone, or
// if either pair of numbers is incomplete.
std::optional<ToolGeometry> toolGeometryOf(uint32_t window) {
  const std::string text = toolOutput({"xdotool", "getwindowgeometry", std::to_string(window)});
  ToolGeometry g;
  auto position = text.find("Position: ");
  auto size = text.find("Geometry: ");
  if (position == std::string::npos || size == std::string::npos) return std::nullopt;
  // "Position: " and "Geometry: " are both 10 characters long, hence the offset here and below:
  // "Position: 40,60" is read from "40,60".
  if (std::sscanf(text.c_str() + position + 10, "%d,%d", &g.x, &g.y) != 2) return std::nullopt;
  if (std::sscanf(text.c_str() + size + 10, "%dx%d", &g.width, &g.height) != 2) return std::nullopt;
  return g;
}

// Builds a full environment from the current one. A change "NAME=value" sets a variable and a bare
// "NAME" removes it. With A=0, B=3 and C=4 present, the changes A=1, A=2 and B give C=4 and A=2.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> out;
  // Without an equals sign, find gives npos and substr returns the whole entry, which is how a
  // bare name matches the variable it removes.
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& c : changes) replaced = replaced || nameOf(c) == nameOf(entry);
    if (!replaced) out.push_back(entry);
  }
  // A later change of the same name wins over an earlier one.
  for (size_t i = 0; i < changes.size(); ++i) {
    bool overridden = false;
    for (size_t j = i + 1; j < changes.size(); ++j) overridden = overridden || nameOf(changes[j]) == nameOf(changes[i]);
    if (!overridden && changes[i].find('=') != std::string::npos) out.push_back(changes[i]);
  }
  return out;
}

namespace {

// The caller picks the value for a missing or empty property, since zero is a real answer for some
// properties.
uint32_t firstValue(uint32_t window, const std::string& property, uint32_t absent) {
  auto v = cardinalProperty(window, property);
  return v.empty() ? absent : v.front();
}

}  // namespace

uint32_t activeWindow() { return firstValue(0, "_NET_ACTIVE_WINDOW", 0); }

// Desktops count from 0, so a missing property needs another value.
uint32_t currentDesktop() { return firstValue(0, "_NET_CURRENT_DESKTOP", 0xffffffffu); }

// 0xffffffff is also what the property holds for a window shown on all desktops, so this result
// does not tell that case from a missing property.
uint32_t desktopOf(uint32_t window) { return firstValue(window, "_NET_WM_DESKTOP", 0xffffffffu); }

// Searches xprop's text for a substring, so a shared beginning matches too:
// "_NET_WM_STATE_MAXIMIZED" is found for the vertical and the horizontal state. Pass the full name
// to ask for one.
bool stateHas(uint32_t window, const std::string& atom) {
  return toolOutput({"xprop", "-id", std::to_string(window), "_NET_WM_STATE"}).find(atom) != std::string::npos;
}

bool overridesWindowManager(uint32_t window) {
  auto x = connect();
  if (!x) return false;
  // With no place given for an error, XCB reports a failure, such as a window already destroyed,
  // as a null reply. That counts as false, and std::free accepts it.
  xcb_get_window_attributes_reply_t* reply =
      xcb_get_window_attributes_reply(x->raw(), xcb_get_window_attributes(x->raw(), window), nullptr);
  const bool result = reply && reply->override_redirect;
  std::free(reply);
  return result;
}

// Besides a window id, X can answer 0 for no focus and 1 for focus that follows the pointer. A
// failed request also gives 0.
uint32_t keyboardFocus() {
  auto x = connect();
  if (!x) return 0;
  xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(x->raw(), xcb_get_input_focus(x->raw()), nullptr);
  const uint32_t focus = reply ? reply->focus : 0;
  std::free(reply);
  return focus;
}

std::vector<uint32_t> rootStackingBottomToTop() {
  std::vector<uint32_t> children;
  auto x = connect();
  if (!x) return children;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x->raw(), xcb_query_tree(x->raw(), x->root()), nullptr);
  if (!tree) return children;
  // The list lies inside the reply, so it has to be copied before the reply is freed. The X server
  // lists children from bottom to top, which gives the order promised by the name.
  const xcb_window_t* list = xcb_query_tree_children(tree);
  children.assign(list, list + xcb_query_tree_children_length(tree));
  std::free(tree);
  return children;
}

// A window manager usually puts a client inside a frame, and only the frame is a child of the
// root. For a client in a frame, the first step moves to the frame, and the second sees the root
// as parent and returns the frame. Gives 0 if a window vanishes on the way or no top is reached in
// 16 steps.
uint32_t topLevelOf(uint32_t window) {
  auto x = connect();
  if (!x) return 0;
  for (int depth = 0; depth < 16; ++depth) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x->raw(), xcb_query_tree(x->raw(), window), nullptr);
    if (!tree) return 0;
    const uint32_t parent = tree->parent, root = tree->root;
    std::free(tree);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
  return 0;
}

// Compares top-level windows, because only those appear among the root's children. False if either
// cannot be found, and also if both lie in the same frame.
bool stackedAbove(uint32_t upper, uint32_t lower) {
  const auto order = rootStackingBottomToTop();
  const auto top = std::find(order.begin(), order.end(), topLevelOf(upper));
  const auto bottom = std::find(order.begin(), order.end(), topLevelOf(lower));
  return top != order.end() && bottom != order.end() && top > bottom;
}

// Counts places in the window manager's own list, from 0 at the bottom, so unmanaged windows take
// no place. Gives -1 for a window that is not listed.
int stackingPlace(uint32_t window) {
  const auto order = cardinalProperty(0, "_NET_CLIENT_LIST_STACKING");
  const auto at = std::find(order.begin(), order.end(), window);
  return at == order.end() ? -1 : int(at - order.begin());
}

// Finds windows that bypass the window manager, which its client list therefore lacks, by
// filtering the root's children: first by attributes, then by the process id they carry.
std::vector<uint32_t> mappedOverrideRedirectWindowsOf(pid_t pid) {
  std::vector<uint32_t> found;
  auto x = connect();
  if (!x) return found;
  xcb_connection_t* c = x->raw();
  const auto children = rootStackingBottomToTop();
  std::vector<xcb_get_window_attributes_cookie_t> attributes;
  // All requests are sent before the first reply is read, so the wait is about one round trip
  // instead of one per window. The property requests below work the same way. Replies are matched
  // to windows by index, so the vectors must keep the same order.
  for (uint32_t child : children) attributes.push_back(xcb_get_window_attributes(c, child));
  std::vector<uint32_t> candidates;
  for (size_t i = 0; i < children.size(); ++i) {
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(c, attributes[i], nullptr);
    if (reply && reply->override_redirect && reply->map_state == XCB_MAP_STATE_VIEWABLE)
      candidates.push_back(children[i]);
    std::free(reply);
  }
  const xcb_atom_t pidAtom = x->atom(XAtom::_NET_WM_PID);
  std::vector<xcb_get_property_cookie_t> pids;
  for (uint32_t window : candidates) pids.push_back(xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1));
  for (size_t i = 0; i < candidates.size(); ++i) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, pids[i], nullptr);
    // A missing property has format 0. Checking for 32 bits and exactly 4 bytes makes sure there
    // is a whole value before it is read as a number.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4 &&
        *static_cast<const uint32_t*>(xcb_get_property_value(reply)) == static_cast<uint32_t>(pid))
      found.push_back(candidates[i]);
    std::free(reply);
  }
  return found;
}

// xdotool's own exit status is not trusted either way: what the window
// manager shows afterwards is.
// The window manager decides when; beside other x11 tests it can take seconds.
bool activate(uint32_t window) {
  toolOutput({"xdotool", "windowactivate", "--sync", std::to_string(window)});
  return waitUntil([window] { return activeWindow() == window; }, 5000ms);
}

bool minimize(uint32_t window) {
  toolOutput({"xdotool", "windowminimize", "--sync", std::to_string(window)});
  // Window managers put this state on a minimized window, so it shows that the request was carried
  // out and not just sent.
  return waitUntil([window] { return stateHas(window, "_NET_WM_STATE_HIDDEN"); }, 5000ms);
}

void pressKey(const std::string& key) { toolOutput({"xdotool", "key", key}); }

void releaseKey(const std::string& key) { toolOutput({"xdotool", "keyup", key}); }

// Swaps the file in one step: a reader finds either the old text or the whole new one. The
// temporary file sits beside the target because rename cannot cross file systems.
void replacePreferencesFile(const std::filesystem::path& preferences, const std::string& text) {
  const std::filesystem::path temporary = preferences.string() + ".edit";
  {
    std::ofstream out(temporary);
    out << text;
  }
  std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::rename(temporary, preferences);
}

// One xdotool run does both steps, and the modifier stays down afterwards. The caller has to let
// go of it with releaseKey.
void holdAndPress(const std::string& modifier, const std::string& key) {
  toolOutput({"xdotool", "keydown", modifier, "key", key});
}

TwoApplications frontAndPrevious() {
  TwoApplications apps;
  apps.second = TestClient::start({"--window", "--title", "second"});
  apps.first = TestClient::start({"--window", "--title", "first"});
  if (!apps.first || !apps.second) return {};
  // The order matters: activating second and then first leaves first in front and second as the
  // one used just before. On failure the empty result lets both clients go, which ends them.
  for (uint32_t w : {apps.second->window(), apps.first->window()}) {
    if (!activate(w)) {
      ADD_FAILURE() << "the window manager did not activate " << w;
      return {};
    }
  }
  return apps;
}

SwivaneProcess::SwivaneProcess(std::string program) : program_(std::move(program)) {
  std::string pattern = (std::filesystem::temp_directory_path() / "velkor-swivane-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    ADD_FAILURE() << "no private folder: " << std::strerror(errno);
    // home_ stays empty, which tells the destructor that there is no folder to delete.
    return;
  }
  home_ = pattern;
  std::filesystem::create_directories(home_ / "config");
  std::filesystem::create_directories(home_ / "data");
  // Owner-only, as a session's runtime folder is.
  std::filesystem::create_directories(home_ / "runtime");
  std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);
}

SwivaneProcess::~SwivaneProcess() {
  // The program has to end before its folders are removed, or it could still write into them.
  stop();
  if (home_.empty()) return;
  std::error_code ignored;  // a folder left in /tmp fails no test
  std::filesystem::remove_all(home_, ignored);
}

// Writes below the folder that start passes as XDG_CONFIG_HOME.
void SwivaneProcess::writeSettings(const std::string& json) {
  std::filesystem::create_directories(home_ / "config" / "Swivane");
  std::ofstream out(home_ / "config" / "Swivane" / "local.swivane.app.json");
  out << json;
  if (!out) ADD_FAILURE() << "the settings could not be written";
}

bool SwivaneProcess::start(const std::vector<std::string>& args, const std::vector<std::string>& changes) {
  // stop leaves child_ set, so a stopped object cannot be started again; a second run takes a new
  // SwivaneProcess.
  if (child_) {
    ADD_FAILURE() << "the program was started twice";
    return false;
  }
  SpawnOptions options;
  // Whatever wrapper holds comes first and receives the program and its arguments as its own; if
  // it is empty, the program is run directly.
  options.argv = wrapper;
  options.argv.push_back(program_);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  std::vector<std::string> all = {"XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                  "XDG_DATA_HOME=" + (home_ / "data").string(),
                                  "XDG_RUNTIME_DIR=" + runtimeDirectory()};
  // Appended last, because environmentWith lets the later of two equal names win. A test can thus
  // replace one of the private folders or remove the variable.
  all.insert(all.end(), changes.begin(), changes.end());
  options.environment = environmentWith(all);
  auto child = ChildProcess::spawn(options);
  if (!child) {
    ADD_FAILURE() << program_ << " could not be started: " << toString(child.error().kind);
    return false;
  }
  child_.emplace(std::move(child.value()));
  return true;
}

std::vector<uint32_t> SwivaneProcess::mappedWindows() {
  std::vector<uint32_t> ids;
  if (!child_) return ids;
  std::istringstream in(toolOutput({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid())}));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) ids.push_back(static_cast<uint32_t>(std::stoul(line)));
  return ids;
}

bool SwivaneProcess::showsNewWindowAfter(const std::function<void()>& action, std::chrono::milliseconds limit) {
  // The snapshot must be taken before the action, or a window that opens quickly would count as
  // old. Windows are told apart by id, so one that is closed and created anew counts as new.
  const std::vector<uint32_t> before = mappedWindows();
  action();
  return waitUntil(
      [&] {
        for (uint32_t id : mappedWindows())
          if (std::find(before.begin(), before.end(), id) == before.end()) return true;
        return false;
      },
      limit);
}

bool syncWith(pid_t pid, std::chrono::milliseconds limit) {
  auto answered = xharness::syncWithProgram("", pid, limit);
  if (!answered) ADD_FAILURE() << answered.error();
  return answered.ok();
}

bool SwivaneProcess::sync(std::chrono::milliseconds limit) {
  if (!child_) {
    ADD_FAILURE() << "sync with a program that was not started";
    return false;
  }
  auto answered = xharness::syncWithProgram("", pid(), limit);
  if (!answered) ADD_FAILURE() << answered.error() << "; standard error: " << errorsUntil("\n", 100ms);
  return answered.ok();
}

// Ends early if the program exits, instead of using up the whole limit. It calls the harness
// directly because sync would record a test failure for each unanswered try.
bool SwivaneProcess::waitStarted(std::chrono::milliseconds limit) {
  if (!child_) return false;
  // Starting is the program's own business, so this one polls: the first
  // answer comes once its main loop runs, after it took its grabs.
  const bool answered = waitUntil(
      [&] { return child_->tryWait().has_value() || xharness::syncWithProgram("", pid(), 200ms).ok(); }, limit);
  // The wait also succeeds when the program has exited, so that case is sorted out here.
  if (!answered || child_->tryWait().has_value()) {
    ADD_FAILURE() << "the program did not start answering; standard error: " << errorsUntil("\n", 200ms);
    return false;
  }
  return true;
}

// On success the modifier is still held and the caller must release it; on failure it is up.
// Returning false after five misses records no failure of its own, so callers report that.
bool SwivaneProcess::openSessionWith(const std::string& modifier, std::chrono::milliseconds perAttempt) {
  if (!waitStarted()) return false;
  // A press can still miss the program right after its start: the watchdog
  // thaws a keyboard the busy main thread did not release in time and drops
  // the grabs until the tap recovers, and a plugin pass that adds shortcuts
  // takes the grabs again. The answer tells at once whether it arrived.
  for (int attempt = 0; attempt < 5; ++attempt) {
    holdAndPress(modifier, "Tab");
    // The answer shows that the program has caught up, so panelShown can be asked once without
    // polling. A perAttempt of 500 ms allows 5000 ms here. If no answer comes, sync has already
    // recorded it and another try would not help.
    if (!sync(perAttempt + 4500ms)) break;
    if (panelShown()) return true;
    // Escape first: should the panel be up after all (a tool that failed
    // under load), letting go of the modifier must not switch windows.
    pressKey("Escape");
    releaseKey(modifier);
    if (!sync()) break;
  }
  releaseKey(modifier);
  return false;
}

// Opens the panel and cancels it again, which shows that the program takes its shortcut and leaves
// no session behind for the test.
bool SwivaneProcess::waitReady(std::chrono::milliseconds perAttempt) {
  if (!openSession(perAttempt)) {
    ADD_FAILURE() << "no panel after Alt+Tab; standard error: " << errorsUntil("\n", 200ms);
    return false;
  }
  pressKey("Escape");
  // Checked while Alt is still held, so that it is Escape that closed the panel and not the
  // release of the key.
  const bool closed = sync() && !panelShown();
  releaseKey("alt");
  if (!closed) ADD_FAILURE() << "Escape left the panel up";
  return closed;
}

namespace {

size_t occurrencesIn(const std::string& text, const std::string& needle) {
  size_t n = 0;
  // Jumps past each match, so matches never overlap: "aa" is counted twice in "aaaa".
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// The line break is part of the text, so a line that has only half arrived is not counted yet.
constexpr const char* sessionCompleteLine = "Velkor session: window list complete\n";

}  // namespace

// Takes in what is waiting on standard error without blocking, then counts over everything read so
// far. Read this before an action and pass it to waitSessionComplete as seen.
size_t SwivaneProcess::completedSessions() {
  if (child_) {
    while (auto chunk = child_->readSome(ChildProcess::Stream::standardError, 65536, 0ms)) {
      // An empty chunk is the end of the stream; without this check the loop would spin on it.
      if (chunk->empty()) break;
      errors_ += *chunk;
    }
  }
  return occurrencesIn(errors_, sessionCompleteLine);
}

bool SwivaneProcess::waitSessionComplete(size_t seen, std::chrono::milliseconds limit) {
  errorsUntilCount(sessionCompleteLine, seen + 1, limit);
  // Counted again because the wait also returns at the time limit or the end of the stream. With
  // seen at 2, only a third line makes this true.
  return occurrencesIn(errors_, sessionCompleteLine) > seen;
}

// Searches the whole of errors_ and not the latest chunk, so text split over two reads is found,
// and text read earlier returns at once. A read that brings nothing within 100 ms just leads to
// another look at the deadline, which can be passed by about that much.
std::string SwivaneProcess::errorsUntilCount(const std::string& needle, size_t count, std::chrono::milliseconds limit) {
  if (!child_) return errors_;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (occurrencesIn(errors_, needle) < count && std::chrono::steady_clock::now() < deadline) {
    auto chunk = child_->readSome(ChildProcess::Stream::standardError, 4096, 100ms);
    if (chunk && chunk->empty()) break;
    if (chunk) errors_ += *chunk;
  }
  return errors_;
}

Result<ExitStatus, ChildError> SwivaneProcess::stop(std::chrono::milliseconds grace) {
  // Done even if nothing was started, so that an Alt key held by a test does not stay down for the
  // next one.
  releaseKey("alt");
  if (!child_) {
    ChildError notStarted;
    notStarted.kind = ChildErrorKind::invalidArguments;
    return fail(notStarted);
  }
  return child_->terminate(grace);
}

PostToMain MainQueue::post() {
  // The returned function keeps a pointer to this queue, so the queue must outlive it. Calling it
  // only stores the work under the lock; drain runs it.
  return [this](std::function<void()> work) {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
  };
}

// Runs work in the order it was posted until the queue is empty, including work added meanwhile.
// Work that always posts itself again would keep this from returning.
void MainQueue::drain() {
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard lock(mutex_);
      if (work_.empty()) return;
      next = std::move(work_.front());
      work_.pop_front();
    }
    // Runs after the lock is released, so the work can post more without waiting for a lock its
    // own thread holds.
    next();
  }
}

}  // namespace velkor::x11test
