// `velkorctl list` against the running program with 150 windows (30
// applications of 5), each run a fresh process, side by side with
// `wmctrl -lpG` in the same run: goal at most 1.5 x wmctrl's time.
//
//   VelkorctlX11Bench [--runs N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ChildProcess.h"
#include "session/BenchDisplay.h"

namespace velkor::bench {
namespace {

using Clock = std::chrono::steady_clock;

extern "C" char** environ;

// Entries are matched on the text before '=', so a change "DISPLAY=:99" drops an inherited
// "DISPLAY=:0" and is then appended, leaving one value per changed name. Variables not named in
// changes pass through in their old order.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = std::any_of(changes.begin(), changes.end(),
                                [&](const std::string& c) { return c.substr(0, c.find('=')) == name; });
    if (!replaced) out.push_back(entry);
  }
  out.insert(out.end(), changes.begin(), changes.end());
  return out;
}

// One run of a program to its end; milliseconds, or a negative value on failure.
double timed(const std::vector<std::string>& argv, const std::vector<std::string>& environment, size_t& lines) {
  // The clock starts before the spawn and stops once communicate returns, so process creation, the
  // run itself and reading its output all count.
  const auto begin = Clock::now();
  auto child = ChildProcess::spawn(SpawnOptions{argv, environment});
  if (!child) return -1;
  auto out = child->communicate();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  // A non-zero exit counts as a failure too, and lines then keeps its earlier value. Error text
  // exists only if communicate gave a result.
  if (!out || !out->status.success()) {
    if (out) std::fprintf(stderr, "%s: %s", argv[0].c_str(), out->standardError.c_str());
    return -1;
  }
  lines = static_cast<size_t>(std::count(out->standardOutput.begin(), out->standardOutput.end(), '\n'));
  return ms;
}

struct Figures {
  double median, p90, worst;
};

// Takes a copy because it sorts. The values must not be empty: size() - 1 would wrap and back()
// would have no element. With 30 values the median is index 15, the upper of the middle two, and
// p90 is index 27.
Figures figures(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  auto at = [&](double q) { return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))]; };
  return {at(0.5), at(0.9), values.back()};
}

int run(int runs) {
  auto display = BenchDisplay::start({VELKOR_X_TEST_CLIENT, VELKOR_OPENBOX_RC, 30, 5});
  if (!display) {
    std::fprintf(stderr, "VelkorctlX11Bench: %s\n", display.error().c_str());
    return 1;
  }
  BenchDisplay& desktop = **display;
  // A writable array, since mkdtemp replaces the X's in place with the name it created.
  char pattern[] = "/tmp/vctl-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::filesystem::path home = pattern;
  std::filesystem::create_directories(home / "runtime");
  // The XDG runtime directory is expected to be accessible to its owner alone.
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
  const auto environment = environmentWith({"DISPLAY=" + desktop.name(), "XDG_DATA_HOME=" + (home / "data").string(),
                                            "XDG_CONFIG_HOME=" + (home / "config").string(),
                                            "XDG_RUNTIME_DIR=" + (home / "runtime").string()});
  // The program gets the same environment as the timed commands, so they share one display and one
  // set of directories.
  SpawnOptions app{{VELKOR_SWIVANE}, environment};
  app.inheritStandardError = true;
  auto swivane = ChildProcess::spawn(app);
  if (!swivane) return 1;
  const auto record = home / "data" / "Swivane" / "WindowCommands" / "BrowserBridge.json";
  // Polls for the record file, sleeping at most 300 x 50 ms = 15 s in total.
  for (int i = 0; i < 300 && !std::filesystem::exists(record); ++i) {
    desktop.drainOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  size_t listed = 0, wmctrl = 0;
  std::vector<double> ours, theirs;
  // One warm-up each, then alternate so both see the same machine load.
  timed({VELKORCTL, "list"}, environment, listed);
  timed({"wmctrl", "-lpG"}, environment, wmctrl);
  for (int i = 0; i < runs; ++i) {
    const double a = timed({VELKORCTL, "list"}, environment, listed);
    const double b = timed({"wmctrl", "-lpG"}, environment, wmctrl);
    // One failed run discards the whole pair, so ours and theirs stay equally long and index i
    // means the same round in both. Pairs finished earlier are still reported.
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "VelkorctlX11Bench: a run failed\n");
      break;
    }
    ours.push_back(a);
    theirs.push_back(b);
    desktop.drainOutput();
  }
  (void)swivane->terminate(std::chrono::milliseconds(2000));
  // Removed only after the program was told to terminate, as its data lives under this directory.
  std::filesystem::remove_all(home);
  // Guards figures(), which needs at least one value.
  if (ours.empty()) return 1;
  const Figures v = figures(ours);
  const Figures w = figures(theirs);
  std::printf("VelkorctlX11Bench: %zu windows managed, %d runs each, process start included\n",
              desktop.managedWindowCount(), static_cast<int>(ours.size()));
  std::printf("velkorctl list: median %.2f ms, p90 %.2f ms, worst %.2f ms (%zu output lines)\n", v.median, v.p90,
              v.worst, listed);
  std::printf("wmctrl -lpG:    median %.2f ms, p90 %.2f ms, worst %.2f ms (%zu windows)\n", w.median, w.p90, w.worst,
              wmctrl);
  std::printf("ratio of medians: %.2f (goal at most 1.5)\n", v.median / w.median);
  // Each run's pair ran back to back, so its ratio saw one machine load.
  std::vector<double> pairs;
  for (size_t i = 0; i < ours.size(); ++i) pairs.push_back(ours[i] / theirs[i]);
  // This can differ from the ratio of medians: ours 10, 20, 30 against theirs 10, 10, 30 gives 20
  // / 10 = 2.00 there, but pair ratios 1, 2, 1 with median 1.00 here.
  const Figures r = figures(pairs);
  std::printf("ratio per run pair: median %.2f, p90 %.2f\n", r.median, r.p90);
  // Missing the goal does not change the exit status; the ratio is only printed.
  return 0;
}

}  // namespace
}  // namespace velkor::bench

int main(int argc, char** argv) {
  int runs = 30;
  // atoi gives 0 for text that is not a number, which max raises to one run. Other argument shapes
  // keep the default of 30.
  if (argc == 3 && std::string(argv[1]) == "--runs") runs = std::max(1, std::atoi(argv[2]));
  return velkor::bench::run(runs);
}
