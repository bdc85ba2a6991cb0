/*
 * Runs a private X display with a window manager and a set of client processes, and lets a bench
 * add and remove further clients while it runs. The starting clients and the added ones go through
 * the same launch code but are kept in separate lists, so the added ones can be killed alone. The
 * window count taken once the starting clients are up is the mark that a later removal waits to
 * get back to.
 */
#include "session/BenchDisplay.h"

#include <cctype>
#include <cstdio>

namespace velkor::bench {

using namespace std::chrono_literals;

Result<std::unique_ptr<BenchDisplay>, std::string> BenchDisplay::start(const BenchDisplayOptions& options) {
  // Owned from the first step, so each early return below destroys it and thereby stops whatever
  // had already started.
  std::unique_ptr<BenchDisplay> owner(new BenchDisplay());
  BenchDisplay& bench = *owner;
  xharness::XDisplayOptions displayOptions;
  displayOptions.screen = "1920x1080x24";
  if (!options.windowManagerRc.empty()) displayOptions.windowManagerRc = options.windowManagerRc;
  auto display = xharness::XTestDisplay::start(displayOptions);
  if (!display) return fail(display.error());
  bench.display_ = std::move(display.value());
  bench.name_ = bench.display_->name();

  bench.clientProgram_ = options.clientProgram;
  if (auto started = bench.startClients("App", options.applications, options.windowsPerApplication, bench.clients_);
      !started)
    return fail(started.error());
  bench.baseWindowCount_ = bench.managedWindowCount();
  return owner;
}

// Processes are stored in `into` as they start, so after a failure partway the earlier ones are
// still there for stop() to kill.
Result<void, std::string> BenchDisplay::startClients(const char* prefix, int applications, int windowsPerApplication,
                                                     std::vector<ChildProcess>& into) {
  // Each application a process of its own with overlapping windows.
  std::vector<uint32_t> windows;
  std::string lower = prefix;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (int a = 0; a < applications; ++a) {
    char app[24];
    std::snprintf(app, sizeof app, "%s%02d", prefix, a);
    std::vector<std::string> args;
    for (int w = 0; w < windowsPerApplication; ++w) {
      // Spreads the windows with overlap, and identically on every run: a = 2, w = 3 gives x = 20
      // + 143 = 163 and y = 20 + 125 = 145.
      const int x = 20 + (a * 37 + w * 23) % 1300, y = 20 + (a * 19 + w * 29) % 600;
      args.insert(args.end(), {"--window", "--title", std::string(app) + " document " + std::to_string(w + 1),
                               "--class", lower + std::to_string(a) + "." + app, "--geometry",
                               std::to_string(x) + "," + std::to_string(y) + ",480,320"});
    }
    auto client = clientProgram_.empty() ? xharness::startClient(args, name_, 10s)
                                         : xharness::startClient(args, name_, 10s, clientProgram_);
    if (!client) return fail(client.error());
    windows.insert(windows.end(), client->windows.begin(), client->windows.end());
    into.push_back(std::move(client->process));
  }
  const std::string name = name_;
  // One wait covers the windows of all clients in this call, matched by id rather than by count.
  if (!xharness::pollUntil([&] { return xharness::managed(name, windows); }, 30s))
    return fail("the window manager took " + std::to_string(managedWindowCount()) + " windows, not all of " +
                std::to_string(windows.size()));
  return {};
}

Result<void, std::string> BenchDisplay::addClients(int applications, int windowsPerApplication) {
  return startClients("Extra", applications, windowsPerApplication, added_);
}

Result<void, std::string> BenchDisplay::removeAddedClients() {
  for (auto& client : added_) client.kill();
  added_.clear();
  // At most, not exactly, the starting count: the wait also ends if a starting client has lost a
  // window meanwhile.
  if (!xharness::pollUntil([&] { return managedWindowCount() <= baseWindowCount_; }, 30s))
    return fail("the window manager still lists " + std::to_string(managedWindowCount()) + " windows");
  return {};
}

size_t BenchDisplay::managedWindowCount() const {
  return name_.empty() ? 0 : xharness::cardinalProperty(name_, 0, "_NET_CLIENT_LIST").size();
}

void BenchDisplay::drainOutput() {
  auto drain = [](ChildProcess& child) {
    for (auto stream : {ChildProcess::Stream::standardOutput, ChildProcess::Stream::standardError})
      while (true) {
        // The zero timeout takes only what is already there; an empty chunk or an error ends that
        // stream.
        auto chunk = child.readSome(stream, 65536, 0ms);
        if (!chunk || chunk->empty()) break;
      }
  };
  for (auto& client : clients_) drain(client);
  for (auto& client : added_) drain(client);
}

// Can run twice, as when the destructor follows an explicit call: the lists are then empty and the
// display pointer null.
void BenchDisplay::stop() {
  for (auto& client : added_) client.kill();
  added_.clear();
  for (auto& client : clients_) client.kill();
  clients_.clear();
  display_.reset();
}

}  // namespace velkor::bench
