// One plugin inspection, runner start included, beside `node -e 0` in the
// same run (goal: at most half of node's time), the first load of every
// bundled plugin into an empty plugin folder (goal: under 0.5 s), and a later
// load of the same files (goal: near zero). Medians of repeated runs, in
// milliseconds, with the load average they were measured under.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "foundation/ChildProcess.h"
#include "foundation/DeterministicExecutors.h"
#include "foundation/VirtualMainLoop.h"
#include "platform/sim/MemoryPreferences.h"
#include "plugins/PluginController.h"
#include "plugins/PluginHostClient.h"
#include "plugins/PluginRunnerConcurrency.h"

namespace {

using namespace velkor;
using Clock = std::chrono::steady_clock;

template <typename F>
double medianMilliseconds(int runs, F f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  const int runs = 15;
  const std::string plugin = "var featurePlugin = {id: 'search', name: 'Search'};\nvar shortcut = 'k';\n";
  const double inspection = medianMilliseconds(runs, [&] {
    auto reply = PluginHostClient::invoke(VELKOR_PLUGIN_HOST, "inspect", plugin, 1.5);
    if (!reply) std::fprintf(stderr, "inspection failed: %s\n", reply.error().message().c_str());
  });
  const double node = medianMilliseconds(runs, [] {
    SpawnOptions options;
    options.argv = {"node", "-e", "0"};
    auto child = ChildProcess::spawn(options);
    if (child) (void)child->communicate();
  });
  std::printf("inspection of one small plugin (runner start included): %.1f ms\n", inspection);
  std::printf("node -e 0:                                              %.1f ms\n", node);
  std::printf("ratio: %.2f x node (goal: at most 0.5)\n", inspection / node);

  // A new user's first start: the folder set up, every file scanned and
  // inspected by the runner, nothing kept from before. Then a later start of
  // the same user, which finds every unchanged file's inspection kept.
  auto loadAll = [](const std::string& home) {
    VirtualMainLoop loop;
    DeterministicExecutors executors(loop);
    MemoryPreferences preferences;
    // Runners at once as in the program (as many as the machine's load
    // allows); everything else on the virtual loop.
    Executors threaded = executors.executors();
    threaded.parallelMode = ParallelMap::Mode::threads;
    auto controller = PluginController::create(
        PluginPaths{home + "/Plugins", VELKOR_PLUGIN_HOST, VELKOR_BUNDLED_PLUGINS, ::getuid(), home + "/Inspections"},
        preferences, threaded);
    controller->loadPlugins();
    executors.settle();
    // Every feature id the application asks for comes with one bundled plugin.
    if (controller->features.size() != 16)
      std::fprintf(stderr, "%zu features loaded, not 16\n", controller->features.size());
  };
  std::vector<std::string> homes;
  const double firstLoad = medianMilliseconds(5, [&] {
    char pattern[] = "/tmp/velkor-plugin-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    homes.push_back(pattern);
    loadAll(homes.back());
  });
  size_t next = 0;
  const double laterLoad = medianMilliseconds(5, [&] {
    if (next < homes.size()) loadAll(homes[next++]);
  });
  for (const auto& home : homes) std::filesystem::remove_all(home);
  double load[3] = {0, 0, 0};
  if (FILE* average = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(average, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(average);
  }
  std::printf("first load of all bundled plugins (copy, scan, inspect each): %.1f ms (goal: under 500)\n", firstLoad);
  std::printf("later load of the same unchanged plugins:                     %.1f ms (goal: near zero)\n", laterLoad);
  std::printf("load average while measuring: %.2f %.2f %.2f (runners at once now: %zu)\n", load[0], load[1], load[2],
              PluginRunnerConcurrency::now());
  return 0;
}
