#include "session/BenchDisplay.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

extern char** environ;

namespace velkor::bench {

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

std::vector<std::string> environmentWithDisplay(const std::string& display) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("DISPLAY=", 0) != 0) environment.push_back(*e);
  environment.push_back("DISPLAY=" + display);
  return environment;
}

// Every process the bench starts dies with it, also when the bench itself
// crashes.
Result<ChildProcess, std::string> spawn(std::vector<std::string> argv, const std::string& display) {
  SpawnOptions options;
  options.argv = {"setpriv", "--pdeathsig", "KILL"};
  options.argv.insert(options.argv.end(), argv.begin(), argv.end());
  if (!display.empty()) options.environment = environmentWithDisplay(display);
  auto child = ChildProcess::spawn(options);
  if (!child) return fail(argv.front() + " could not be started: " + toString(child.error().kind));
  return std::move(child.value());
}

// Lines a child printed on standard output, waiting up to `limit` for `count`.
std::string readLines(ChildProcess& child, size_t count, std::chrono::milliseconds limit) {
  std::string out;
  const auto deadline = Clock::now() + limit;
  while (size_t(std::count(out.begin(), out.end(), '\n')) < count && Clock::now() < deadline) {
    auto chunk = child.readSome(ChildProcess::Stream::standardOutput, 4096, 100ms);
    if (chunk && chunk->empty()) break;
    if (chunk) out += *chunk;
  }
  return out;
}

// The manager is up once the root names a check window that names itself and
// the desktops of the configuration exist.
bool windowManagerReady(const std::string& display) {
  auto check = cardinalProperty(display, 0, "_NET_SUPPORTING_WM_CHECK");
  if (check.size() != 1) return false;
  return cardinalProperty(display, check[0], "_NET_SUPPORTING_WM_CHECK") == check &&
         cardinalProperty(display, 0, "_NET_NUMBER_OF_DESKTOPS").size() == 1 &&
         cardinalProperty(display, 0, "_NET_WORKAREA").size() >= 4;
}

}  // namespace

std::vector<uint32_t> cardinalProperty(const std::string& display, uint32_t window, const std::string& property) {
  std::vector<uint32_t> out;
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return out;
  }
  if (window == 0) window = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(property.size()), property.c_str()), nullptr);
  if (atom) {
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr);
    if (reply && reply->format == 32) {
      auto* values = static_cast<uint32_t*>(xcb_get_property_value(reply));
      out.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
  }
  std::free(atom);
  xcb_disconnect(c);
  return out;
}

Result<std::unique_ptr<BenchDisplay>, std::string> BenchDisplay::start(const BenchDisplayOptions& options) {
  std::unique_ptr<BenchDisplay> owner(new BenchDisplay());
  BenchDisplay& display = *owner;
  auto server = spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "+extension", "Composite",
                       "+extension", "RANDR", "-nolisten", "tcp", "-noreset"},
                      "");
  if (!server) return fail(server.error());
  display.server_.emplace(std::move(server.value()));
  std::string number = readLines(*display.server_, 1, 10s);
  if (number.find('\n') == std::string::npos) return fail(std::string("Xvfb did not report its display"));
  number.resize(number.find('\n'));
  display.name_ = ":" + number;

  auto manager = spawn({"openbox", "--sm-disable", "--config-file", options.windowManagerRc}, display.name_);
  if (!manager) return fail(manager.error());
  display.windowManager_.emplace(std::move(manager.value()));
  const std::string name = display.name_;
  if (!waitFor([&] { return windowManagerReady(name); }, 10s))
    return fail(std::string("the window manager did not come up"));

  // Each application a process of its own with overlapping windows.
  for (int a = 0; a < options.applications; ++a) {
    char app[16];
    std::snprintf(app, sizeof app, "App%02d", a);
    std::vector<std::string> argv{options.clientProgram};
    for (int w = 0; w < options.windowsPerApplication; ++w) {
      const int x = 20 + (a * 37 + w * 23) % 1300, y = 20 + (a * 19 + w * 29) % 600;
      argv.insert(argv.end(), {"--window", "--title", std::string(app) + " document " + std::to_string(w + 1),
                               "--class", std::string("app") + std::to_string(a) + "." + app, "--geometry",
                               std::to_string(x) + "," + std::to_string(y) + ",480,320"});
    }
    auto client = spawn(std::move(argv), display.name_);
    if (!client) return fail(client.error());
    display.clients_.push_back(std::move(client.value()));
    const std::string lines = readLines(display.clients_.back(), size_t(options.windowsPerApplication), 10s);
    if (std::count(lines.begin(), lines.end(), '\n') < options.windowsPerApplication)
      return fail(std::string("a window client did not show its windows"));
  }
  const size_t expected = size_t(options.applications) * size_t(options.windowsPerApplication);
  if (!waitFor([&] { return display.managedWindowCount() >= expected; }, 30s))
    return fail("the window manager took " + std::to_string(display.managedWindowCount()) + " of " +
                std::to_string(expected) + " windows");
  return owner;
}

size_t BenchDisplay::managedWindowCount() const {
  return name_.empty() ? 0 : cardinalProperty(name_, 0, "_NET_CLIENT_LIST").size();
}

void BenchDisplay::drainOutput() {
  auto drain = [](ChildProcess& child) {
    for (auto stream : {ChildProcess::Stream::standardOutput, ChildProcess::Stream::standardError})
      while (true) {
        auto chunk = child.readSome(stream, 65536, 0ms);
        if (!chunk || chunk->empty()) break;
      }
  };
  if (server_) drain(*server_);
  if (windowManager_) drain(*windowManager_);
  for (auto& client : clients_) drain(client);
}

void BenchDisplay::stop() {
  for (auto& client : clients_) client.kill();
  clients_.clear();
  if (windowManager_) windowManager_->terminate(1000ms);
  windowManager_.reset();
  if (server_) server_->terminate(2000ms);
  server_.reset();
}

}  // namespace velkor::bench
