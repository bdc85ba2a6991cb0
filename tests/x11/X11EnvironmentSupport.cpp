// Starts a private Xvfb (it picks a free display itself, -displayfd) and the
// window manager with our own configuration before the first test of the
// process, and stops both after the last.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>
#include <thread>

#include "x11/X11TestSupport.h"

extern char** environ;

namespace velkor::x11test {

namespace {

// A background server process; its output goes to /dev/null except for an
// optional pipe on standard output.
struct Daemon {
  pid_t pid = -1;

  bool start(const std::vector<std::string>& argv, int stdoutFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid = -1;
    return rc == 0;
  }

  void stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) { pid = -1; return; }
      std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// The window manager is ready once the root's _NET_SUPPORTING_WM_CHECK names
// a window that names itself and the desktops are fully set up (count,
// current desktop, work areas: the manager writes them one after another).
bool windowManagerReady() {
  auto check = cardinalProperty(0, "_NET_SUPPORTING_WM_CHECK");
  if (check.size() != 1) return false;
  auto self = cardinalProperty(check[0], "_NET_SUPPORTING_WM_CHECK");
  auto desktops = cardinalProperty(0, "_NET_NUMBER_OF_DESKTOPS");
  return self == check && desktops == std::vector<uint32_t>{2} &&
         cardinalProperty(0, "_NET_CURRENT_DESKTOP").size() == 1 &&
         cardinalProperty(0, "_NET_WORKAREA").size() == 8;
}

class X11Environment;
X11Environment*& environment() {
  static X11Environment* current = nullptr;
  return current;
}

class X11Environment : public testing::Environment {
 public:
  pid_t serverPid() const { return xvfb_.pid; }

  void SetUp() override {
    environment() = this;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // The child's end must survive exec: dup2 onto fd 1 clears CLOEXEC.
    ASSERT_TRUE(xvfb_.start({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "+extension", "Composite",
                             "+extension", "RANDR", "-nolisten", "tcp", "-noreset"},
                            fds[1]))
        << "Xvfb could not be started";
    ::close(fds[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[32];
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, size_t(n));
    }
    ::close(fds[0]);
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not report its display";
    number.resize(number.find('\n'));
    ::setenv("DISPLAY", (":" + number).c_str(), 1);

    ASSERT_TRUE(openbox_.start({"openbox", "--sm-disable", "--config-file", VELKOR_OPENBOX_RC}, -1));
    ASSERT_TRUE(waitUntil(windowManagerReady, 10000ms)) << "the window manager did not come up";
  }

  void TearDown() override {
    openbox_.stop();
    xvfb_.stop();
  }

 private:
  Daemon xvfb_;
  Daemon openbox_;
};

[[maybe_unused]] testing::Environment* const registered = testing::AddGlobalTestEnvironment(new X11Environment);

}  // namespace

pid_t serverPid() { return environment() ? environment()->serverPid() : -1; }

std::shared_ptr<XConnection> connect() {
  auto c = XConnection::open();
  EXPECT_TRUE(c.ok()) << "no connection to " << (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(unset)");
  return c ? c.value() : nullptr;
}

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
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

std::vector<uint32_t> cardinalProperty(uint32_t window, const std::string& property) {
  std::vector<uint32_t> out;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return out;
  }
  if (window == 0) window = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(property.size()), property.c_str()), nullptr);
  if (a) {
    auto* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, a->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr);
    if (r && r->format == 32) {
      auto* v = static_cast<uint32_t*>(xcb_get_property_value(r));
      out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
  }
  std::free(a);
  xcb_disconnect(c);
  return out;
}

std::vector<uint32_t> managedWindows() { return cardinalProperty(0, "_NET_CLIENT_LIST"); }

std::unique_ptr<TestClient> TestClient::start(const std::vector<std::string>& args) {
  std::vector<std::string> argv{VELKOR_X_TEST_CLIENT};
  argv.insert(argv.end(), args.begin(), args.end());
  SpawnOptions options;
  options.argv = argv;
  auto child = ChildProcess::spawn(options);
  if (!child) {
    ADD_FAILURE() << "XTestClient could not be started";
    return nullptr;
  }
  std::unique_ptr<TestClient> client(new TestClient(std::move(child.value())));
  size_t expected = 0;
  for (auto& a : args) expected += a == "--window";
  if (expected == 0) expected = 1;
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (size_t(std::count(out.begin(), out.end(), '\n')) < expected && std::chrono::steady_clock::now() < deadline) {
    auto chunk = client->child_.readSome(ChildProcess::Stream::standardOutput, 4096, 200ms);
    if (chunk && chunk->empty()) break;
    if (chunk) out += *chunk;
  }
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) client->windows_.push_back(uint32_t(std::stoul(line, nullptr, 16)));
  EXPECT_EQ(client->windows_.size(), expected) << "XTestClient printed: " << out;
  bool managed = waitUntil([&] {
    auto list = managedWindows();
    for (uint32_t w : client->windows_)
      if (std::find(list.begin(), list.end(), w) == list.end()) return false;
    return true;
  });
  EXPECT_TRUE(managed) << "the window manager did not take the test windows";
  return client;
}

TestClient::~TestClient() { child_.kill(); }

bool TestClient::exited() { return child_.tryWait().has_value(); }

Point clientOrigin(uint32_t window) {
  auto text = runTool({"xwininfo", "-id", std::to_string(window)});
  auto number = [&](const std::string& label) {
    auto at = text.find(label);
    return at == std::string::npos ? -1e9 : std::stod(text.substr(at + label.size()));
  };
  return Point{number("Absolute upper-left X:"), number("Absolute upper-left Y:")};
}

std::vector<WmctrlWindow> wmctrlList() {
  std::vector<WmctrlWindow> out;
  std::istringstream lines(runTool({"wmctrl", "-lpG"}));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    WmctrlWindow w;
    std::string id, host;
    f >> id >> w.desktop >> w.pid >> w.x >> w.y >> w.width >> w.height >> host;
    w.id = uint32_t(std::stoul(id, nullptr, 16));
    std::getline(f, w.title);
    if (!w.title.empty() && w.title[0] == ' ') w.title.erase(0, 1);
    out.push_back(w);
  }
  return out;
}

std::string toolOutput(const std::vector<std::string>& argv) {
  SpawnOptions options;
  options.argv = argv;
  auto child = ChildProcess::spawn(options);
  if (!child) return {};
  auto out = child->communicate({}, {.timeout = 5000ms});
  return out ? out->standardOutput : std::string();
}

std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> out;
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

uint32_t firstValue(uint32_t window, const std::string& property, uint32_t absent) {
  auto v = cardinalProperty(window, property);
  return v.empty() ? absent : v.front();
}

}  // namespace

uint32_t activeWindow() { return firstValue(0, "_NET_ACTIVE_WINDOW", 0); }

uint32_t currentDesktop() { return firstValue(0, "_NET_CURRENT_DESKTOP", 0xffffffffu); }

uint32_t desktopOf(uint32_t window) { return firstValue(window, "_NET_WM_DESKTOP", 0xffffffffu); }

bool stateHas(uint32_t window, const std::string& atom) {
  return toolOutput({"xprop", "-id", std::to_string(window), "_NET_WM_STATE"}).find(atom) != std::string::npos;
}

// xdotool's own exit status is not trusted either way: what the window
// manager shows afterwards is.
bool activate(uint32_t window) {
  toolOutput({"xdotool", "windowactivate", "--sync", std::to_string(window)});
  return waitUntil([window] { return activeWindow() == window; });
}

bool minimize(uint32_t window) {
  toolOutput({"xdotool", "windowminimize", "--sync", std::to_string(window)});
  return waitUntil([window] { return stateHas(window, "_NET_WM_STATE_HIDDEN"); });
}

void pressKey(const std::string& key) { toolOutput({"xdotool", "key", key}); }

void releaseKey(const std::string& key) { toolOutput({"xdotool", "keyup", key}); }

void holdAndPress(const std::string& modifier, const std::string& key) {
  toolOutput({"xdotool", "keydown", modifier, "key", key});
}

TwoApplications frontAndPrevious() {
  TwoApplications apps;
  apps.second = TestClient::start({"--window", "--title", "second"});
  apps.first = TestClient::start({"--window", "--title", "first"});
  if (!apps.first || !apps.second) return {};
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
  stop();
  if (home_.empty()) return;
  std::error_code ignored;  // a folder left in /tmp fails no test
  std::filesystem::remove_all(home_, ignored);
}

bool SwivaneProcess::start(const std::vector<std::string>& args, const std::vector<std::string>& changes) {
  if (child_) {
    ADD_FAILURE() << "the program was started twice";
    return false;
  }
  SpawnOptions options;
  options.argv = {program_};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  std::vector<std::string> all = {"XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                  "XDG_DATA_HOME=" + (home_ / "data").string(),
                                  "XDG_RUNTIME_DIR=" + runtimeDirectory()};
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

bool SwivaneProcess::openSession(std::chrono::milliseconds perAttempt) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    holdAndPress("alt", "Tab");
    if (waitUntil([&] { return panelShown(); }, perAttempt)) return true;
    releaseKey("alt");
  }
  return false;
}

bool SwivaneProcess::waitReady(std::chrono::milliseconds perAttempt) {
  if (!openSession(perAttempt)) {
    ADD_FAILURE() << "no panel after Alt+Tab; standard error: " << errorsUntil("\n", 200ms);
    return false;
  }
  pressKey("Escape");
  const bool closed = waitUntil([&] { return !panelShown(); }, 3000ms);
  releaseKey("alt");
  if (!closed) ADD_FAILURE() << "Escape left the panel up";
  return closed;
}

std::string SwivaneProcess::errorsUntil(const std::string& needle, std::chrono::milliseconds limit) {
  if (!child_) return errors_;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (errors_.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    auto chunk = child_->readSome(ChildProcess::Stream::standardError, 4096, 100ms);
    if (chunk && chunk->empty()) break;
    if (chunk) errors_ += *chunk;
  }
  return errors_;
}

Result<ExitStatus, ChildError> SwivaneProcess::stop(std::chrono::milliseconds grace) {
  releaseKey("alt");
  if (!child_) {
    ChildError notStarted;
    notStarted.kind = ChildErrorKind::invalidArguments;
    return fail(notStarted);
  }
  return child_->terminate(grace);
}

PostToMain MainQueue::post() {
  return [this](std::function<void()> work) {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
  };
}

void MainQueue::drain() {
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard lock(mutex_);
      if (work_.empty()) return;
      next = std::move(work_.front());
      work_.pop_front();
    }
    next();
  }
}

}  // namespace velkor::x11test
