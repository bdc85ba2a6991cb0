// Opening a session on a simulated desktop of 60 applications and 400 windows
// with zero Accessibility latency: time from begin() to the first drawing, and
// to the completed window list (background work run inline on this thread).
#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "core/Switcher.h"
#include "foundation/DeterministicExecutors.h"
#include "foundation/VirtualMainLoop.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/sim/SimDesktop.h"

namespace velkor {
namespace {

using Clock = std::chrono::steady_clock;

// Draws nothing: it keeps the time of the first draw call only. Rows and a notice count alike, so
// whichever comes first ends the measured span.
class TimingPanel : public SwitcherPanelView {
 public:
  void drawRows(const Switcher&) override { mark(); }
  void drawNotice(const std::string&) override { mark(); }
  void mark() {
    // Later draws leave the stamp alone, so it must be reset before each begin() that is to be
    // timed.
    if (!first) first = Clock::now();
  }
  std::optional<Clock::time_point> first;
};

class NoPlugins : public PluginSettingsSource {
 public:
  std::optional<PreferenceValue::Dictionary> feature(const std::string&) const override { return std::nullopt; }
};

std::string scenario() {
  nlohmann::json apps = nlohmann::json::array(), windows = nlohmann::json::array();
  int id = 1;
  for (int a = 0; a < 60; ++a) {
    const int pid = 200 + a;
    apps.push_back({{"pid", pid},
                    {"bundleId", "local.bench.app" + std::to_string(a)},
                    {"name", "App " + std::to_string(a)},
                    {"latency", 0}});
    const int count = a < 40 ? 7 : 6;  // 40 * 7 + 20 * 6 = 400
    // The id runs on across applications instead of restarting, which keeps it unique: pid 200
    // gets windows 1 to 7, pid 201 gets 8 to 14, and the last window is 400.
    for (int w = 0; w < count; ++w, ++id)
      windows.push_back(
          {{"id", id}, {"pid", pid}, {"title", "Window " + std::to_string(id)}, {"frame", {10 * w, 20 * w, 800, 600}}});
  }
  nlohmann::json s = {{"applications", apps}, {"windows", windows}, {"frontmost", 200}};
  return s.dump();
}

struct Bench {
  Bench() {
    // The callback captures this, so a Bench must stay at its address for as long as the desktop
    // may post work.
    desktop = SimDesktop::create(parseSimScenario(scenario()).value(), loop.virtualClock(),
                                 [this](std::function<void()> w) { loop.post(std::move(w)); });
    SwitcherPlatform platform{*desktop, *desktop, *desktop, *desktop, *desktop, desktop, nullptr, 1, {}, {}, {}};
    SwitcherNeighbours neighbours;
    neighbours.panel = &panel;
    switcher =
        Switcher::create({}, preferences, plugins, std::move(platform), executors.executors(), neighbours, tracking);
    profile.id = "bench";
    profile.layout = "default";
  }
  // Order matters: executors is built from loop, and members are destroyed in reverse, so the
  // switcher reference goes before the panel, plugins and loop it was given.
  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  std::shared_ptr<SimDesktop> desktop;
  MemoryPreferences preferences;
  NoPlugins plugins;
  StandInTracking tracking;
  TimingPanel panel;
  SwitcherProfile profile;
  std::shared_ptr<Switcher> switcher;
};

void BM_BeginToFirstRender(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    b.panel.first.reset();
    const auto start = Clock::now();
    b.switcher->begin(b.profile);
    // If nothing was drawn by the time begin() returned, the figure becomes the length of the
    // whole call.
    const auto drawn = b.panel.first.value_or(Clock::now());
    state.SetIterationTime(std::chrono::duration<double>(drawn - start).count());
    state.PauseTiming();
    // Finishes the queued work untimed, so that none of it spills into the next iteration.
    b.executors.settle();
    b.switcher->setActive(false);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BeginToFirstRender)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_BeginToCompletion(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    const auto start = Clock::now();
    b.switcher->begin(b.profile);
    // Inside the timed span here, since the queued work is what completes the window list.
    b.executors.settle();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    // Checked after the time is taken, so the check costs nothing in the figure; 400 is the window
    // total that scenario() builds.
    if (!b.switcher->session().windowsLoaded || b.switcher->session().items.size() != 400)
      state.SkipWithError("the session did not complete with 400 rows");
    b.switcher->setActive(false);
  }
}
BENCHMARK(BM_BeginToCompletion)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace velkor
