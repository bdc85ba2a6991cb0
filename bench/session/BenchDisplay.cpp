#include "session/BenchDisplay.h"

#include <cstdio>

namespace velkor::bench {

using namespace std::chrono_literals;

Result<std::unique_ptr<BenchDisplay>, std::string> BenchDisplay::start(const BenchDisplayOptions& options) {
  std::unique_ptr<BenchDisplay> owner(new BenchDisplay());
  BenchDisplay& bench = *owner;
  xharness::XDisplayOptions displayOptions;
  displayOptions.screen = "1920x1080x24";
  if (!options.windowManagerRc.empty()) displayOptions.windowManagerRc = options.windowManagerRc;
  auto display = xharness::XTestDisplay::start(displayOptions);
  if (!display) return fail(display.error());
  bench.display_ = std::move(display.value());
  bench.name_ = bench.display_->name();

  // Each application a process of its own with overlapping windows.
  std::vector<uint32_t> windows;
  for (int a = 0; a < options.applications; ++a) {
    char app[16];
    std::snprintf(app, sizeof app, "App%02d", a);
    std::vector<std::string> args;
    for (int w = 0; w < options.windowsPerApplication; ++w) {
      const int x = 20 + (a * 37 + w * 23) % 1300, y = 20 + (a * 19 + w * 29) % 600;
      args.insert(args.end(), {"--window", "--title", std::string(app) + " document " + std::to_string(w + 1),
                               "--class", std::string("app") + std::to_string(a) + "." + app, "--geometry",
                               std::to_string(x) + "," + std::to_string(y) + ",480,320"});
    }
    auto client = options.clientProgram.empty()
                      ? xharness::startClient(args, bench.name_, 10s)
                      : xharness::startClient(args, bench.name_, 10s, options.clientProgram);
    if (!client) return fail(client.error());
    windows.insert(windows.end(), client->windows.begin(), client->windows.end());
    bench.clients_.push_back(std::move(client->process));
  }
  const std::string name = bench.name_;
  if (!xharness::pollUntil([&] { return xharness::managed(name, windows); }, 30s))
    return fail("the window manager took " + std::to_string(bench.managedWindowCount()) + " of " +
                std::to_string(windows.size()) + " windows");
  return owner;
}

size_t BenchDisplay::managedWindowCount() const {
  return name_.empty() ? 0 : xharness::cardinalProperty(name_, 0, "_NET_CLIENT_LIST").size();
}

void BenchDisplay::drainOutput() {
  auto drain = [](ChildProcess& child) {
    for (auto stream : {ChildProcess::Stream::standardOutput, ChildProcess::Stream::standardError})
      while (true) {
        auto chunk = child.readSome(stream, 65536, 0ms);
        if (!chunk || chunk->empty()) break;
      }
  };
  for (auto& client : clients_) drain(client);
}

void BenchDisplay::stop() {
  for (auto& client : clients_) client.kill();
  clients_.clear();
  display_.reset();
}

}  // namespace velkor::bench
