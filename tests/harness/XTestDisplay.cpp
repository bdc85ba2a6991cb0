/*
 * Brings up a private X display for tests and offers small probes to look into it. Starting runs
 * in a fixed order: Xvfb reports the display number it chose through a pipe, openbox is launched
 * on that display, then its root properties are polled, and finally a real request must be
 * answered. The property probes open a short connection of their own for each call, so they share
 * no state. Clients are started with the same adjusted environment and report their window ids on
 * standard output.
 */
#include "harness/XTestDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace velkor::xharness {

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// A server process that dies with us (setpriv execs the program, so the pid is
// the program's). Its output goes to /dev/null, which no one has to drain,
// except standard output when `stdoutFd` is given.
pid_t spawnDaemon(std::vector<std::string> argv, const std::vector<std::string>& environment, int stdoutFd) {
  // The returned pid proves only that setpriv was started. If the program behind it cannot be
  // executed, setpriv exits, and the caller learns of it later through a missing display number or
  // a failed probe. On Linux the death signal is tied to the thread that spawned the process, so
  // that thread has to live as long as the display is needed.
  argv.insert(argv.begin(), {"setpriv", "--pdeathsig", "KILL"});
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // dup2 onto fd 1 clears CLOEXEC, so the child's end survives exec.
  if (stdoutFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // The pointers refer to the strings in argv, so the vector must not change from here until the
  // spawn.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // A mutable copy, because posix_spawnp takes char* and the caller's strings are const.
  std::vector<std::string> env = environment;
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Takes the pid by reference and sets it to -1 once the process is reaped, so a repeated stop does
// nothing and cannot signal an unrelated process that got the same number. After the grace period
// it kills and waits without a limit.
void stopDaemon(pid_t& pid, std::chrono::milliseconds grace) {
  if (pid <= 0) return;
  ::kill(pid, SIGCONT);  // a test may have paused the server
  ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + grace;
  while (Clock::now() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) out.emplace_back(*e);
  return out;
}

}  // namespace

std::string XDisplayOptions::defaultWindowManagerRc() { return VELKOR_OPENBOX_RC; }

std::string defaultClientProgram() { return VELKOR_X_TEST_CLIENT; }

std::vector<std::string> withDisplay(const std::string& display) {
  std::vector<std::string> out;
  // Existing DISPLAY entries are removed before the new one is added, since a lookup would
  // otherwise find the inherited one first. The "=" in the prefix keeps variables whose names
  // merely start with DISPLAY.
  for (auto& e : currentEnvironment())
    if (e.rfind("DISPLAY=", 0) != 0) out.push_back(e);
  out.push_back("DISPLAY=" + display);
  return out;
}

// The condition is tested before the clock, so it runs at least once even with a limit of zero. A
// slow condition can overrun the limit, since it is not interrupted.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

// Returns the values of a 32-bit property, with window 0 meaning the root. An empty vector covers
// a failed connection, a missing property, another format and a property with no values, so
// callers cannot tell these apart.
std::vector<uint32_t> cardinalProperty(const std::string& display, uint32_t window, const std::string& property) {
  std::vector<uint32_t> out;
  xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return out;
  }
  if (window == 0) window = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(property.size()), property.c_str()), nullptr);
  if (atom) {
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr);
    if (reply && reply->format == 32) {
      auto* values = static_cast<uint32_t*>(xcb_get_property_value(reply));
      // The length is in bytes: a work area for one desktop is 16 bytes and gives 4 values.
      out.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
  }
  std::free(atom);
  xcb_disconnect(c);
  return out;
}

// The root property names a helper window that must carry the same property with its own id.
// Comparing both rules out a value left on the root by a manager whose window is gone. With 4
// desktops the work area needs 16 values, four for each.
bool windowManagerReady(const std::string& display, int desktops) {
  auto check = cardinalProperty(display, 0, "_NET_SUPPORTING_WM_CHECK");
  if (check.size() != 1) return false;
  return cardinalProperty(display, check[0], "_NET_SUPPORTING_WM_CHECK") == check &&
         cardinalProperty(display, 0, "_NET_NUMBER_OF_DESKTOPS") == std::vector<uint32_t>{uint32_t(desktops)} &&
         cardinalProperty(display, 0, "_NET_CURRENT_DESKTOP").size() == 1 &&
         cardinalProperty(display, 0, "_NET_WORKAREA").size() == size_t(4 * desktops);
}

bool managed(const std::string& display, const std::vector<uint32_t>& windows) {
  auto list = cardinalProperty(display, 0, "_NET_CLIENT_LIST");
  // An empty list of windows counts as managed.
  return std::all_of(windows.begin(), windows.end(),
                     [&](uint32_t w) { return std::find(list.begin(), list.end(), w) != list.end(); });
}

// The manager sets its root properties before it handles requests, and a
// request sent in between can be lost: a desktop switch sent the moment they
// appeared was never carried out, and about four in ten first probes here go
// unanswered. An answered frame-extents request shows it handles them, and the
// server hands later requests to it in order.
bool windowManagerAnswers(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  auto intern = [&](const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
  };
  const xcb_atom_t request = intern("_NET_REQUEST_FRAME_EXTENTS");
  const xcb_atom_t extents = intern("_NET_FRAME_EXTENTS");
  const xcb_window_t probe = xcb_generate_id(c);
  // The probe is not mapped; the frame extents request exists so that a client can ask before its
  // window is shown.
  xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = probe;
  ev.type = request;
  auto answered = [&] {
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, probe, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    // The answer is four 32-bit values, one per frame side, hence 16 bytes.
    const bool set = reply && xcb_get_property_value_length(reply) == 16;
    std::free(reply);
    return set;
  };
  // Sent again until answered: a request that came too early is lost.
  bool ok = false;
  const auto deadline = Clock::now() + 10s;
  // Each round sends the request once and gives the manager 100 ms to set the property, so the
  // request is repeated up to about 100 times within the 10 seconds.
  while (!ok && Clock::now() < deadline) {
    // With these masks the event reaches whoever selected substructure events on the root, which
    // is how a window manager listens for requests.
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
    ok = pollUntil(answered, 100ms);
  }
  xcb_destroy_window(c, probe);
  xcb_disconnect(c);
  return ok;
}

Result<std::unique_ptr<XTestDisplay>, std::string> XTestDisplay::start(const XDisplayOptions& options) {
  std::unique_ptr<XTestDisplay> display(new XTestDisplay());
  int fds[2];
  // Close-on-exec keeps both original descriptors out of the child; only the copy made on its
  // standard output stays open. Once our own write end is closed as well, the read below sees end
  // of file if the server dies.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("no pipe for the server's display number"));
  std::vector<std::string> server = options.serverWrapper;
  // A wrapper, when given, comes first and runs the server as its command. Descriptor 1 is the
  // pipe, where the server writes the number it picked. The -noreset option matters because the
  // probes connect and leave one after another, and a server without it resets when its last
  // client disconnects.
  server.insert(server.end(), {"Xvfb", "-displayfd", "1", "-screen", "0", options.screen, "+extension", "Composite",
                               "+extension", "RANDR", "-nolisten", "tcp", "-noreset"});
  server.insert(server.end(), options.serverArguments.begin(), options.serverArguments.end());
  display->server_ = spawnDaemon(server, currentEnvironment(), fds[1]);
  ::close(fds[1]);
  std::string number;
  const auto deadline = Clock::now() + 10s;
  // The number may arrive in pieces, so reading goes on until the newline that ends it: "99\n"
  // becomes ":99". The short poll lets the deadline be checked even when the server stays silent.
  while (display->server_ > 0 && number.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[32];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, size_t(n));
  }
  ::close(fds[0]);
  if (display->server_ <= 0) return fail(std::string("Xvfb could not be started"));
  if (number.find('\n') == std::string::npos) return fail(std::string("Xvfb did not report its display"));
  number.resize(number.find('\n'));
  display->name_ = ":" + number;

  // The name must be set by now, because environment() builds DISPLAY from it.
  display->windowManager_ =
      spawnDaemon({"openbox", "--sm-disable", "--config-file", options.windowManagerRc}, display->environment(), -1);
  if (display->windowManager_ <= 0) return fail(std::string("openbox could not be started"));
  const std::string name = display->name_;
  // Matching properties alone are not enough, so the request probe runs after this and only once
  // they are in place.
  if (!pollUntil([&] { return windowManagerReady(name, options.desktops); }, 10s))
    return fail(std::string("the window manager did not come up"));
  if (!windowManagerAnswers(name)) return fail(std::string("the window manager does not answer requests"));
  return display;
}

std::vector<std::string> XTestDisplay::environment() const { return withDisplay(name_); }

// The window manager goes first, while its display still exists. Calling this again is harmless
// because both pids are then -1.
void XTestDisplay::stop() {
  stopDaemon(windowManager_, 1000ms);
  stopDaemon(server_, 2000ms);
}

// Starts the client and waits until it has printed one window id per line. Each "--window"
// argument asks for one window, and with none a single window is expected.
Result<XClient, std::string> startClient(const std::vector<std::string>& args, const std::string& display,
                                         std::chrono::milliseconds limit, const std::string& program) {
  SpawnOptions options;
  options.argv = {program};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  if (!display.empty()) options.environment = withDisplay(display);
  auto child = ChildProcess::spawn(options);
  if (!child) return fail(program + " could not be started: " + toString(child.error().kind));
  XClient client{std::move(child.value()), {}};
  size_t expected = size_t(std::count(args.begin(), args.end(), std::string("--window")));
  if (expected == 0) expected = 1;
  std::string out;
  const auto deadline = Clock::now() + limit;
  while (size_t(std::count(out.begin(), out.end(), '\n')) < expected && Clock::now() < deadline) {
    // An empty chunk is the end of the output and ends the wait at once. A read without a result
    // just tries again until the deadline.
    auto chunk = client.process.readSome(ChildProcess::Stream::standardOutput, 4096, 100ms);
    if (chunk && chunk->empty()) break;
    if (chunk) out += *chunk;
  }
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) client.windows.push_back(uint32_t(std::stoul(line, nullptr, 16)));
  // A count that differs in either direction is an error, and the message quotes what the client
  // printed so that its own complaint is visible.
  if (client.windows.size() != expected)
    return fail("the window client mapped " + std::to_string(client.windows.size()) + " of " +
                std::to_string(expected) + " windows; it printed: " + out);
  return client;
}

}  // namespace velkor::xharness
