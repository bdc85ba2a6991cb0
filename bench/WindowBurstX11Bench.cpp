// The program through a burst of windows on an X display of its own. The
// bench starts Xvfb, the window manager, a few quiet applications and the real
// Swivane, then lets one client open N windows at once (500 by default) and
// close them again, several times. It reports, beside the same figures on the
// quiet desktop:
//   - from the last window of the burst appearing (its window manager took it)
//     to the program being idle (a 250 ms stretch with under 1 % of a CPU),
//   - Alt+Tab pressed while the burst is coming in -> panel mapped,
//   - the program's CPU time for the whole burst.
//
//   WindowBurstX11Bench [--windows N] [--bursts N] [--program PATH]
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ChildProcess.h"
#include "session/BenchDisplay.h"
#include "session/KeyboardDriver.h"

namespace velkor::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Key = KeyboardDriver::Key;

struct BenchOptions {
  int windows = 500;
  int bursts = 3;
  std::string program = VELKOR_SWIVANE;
};

std::optional<BenchOptions> parseOptions(int argc, char** argv) {
  BenchOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    std::string value = argv[++i];
    if (arg == "--windows")
      o.windows = std::atoi(value.c_str());
    else if (arg == "--bursts")
      o.bursts = std::atoi(value.c_str());
    else if (arg == "--program")
      o.program = value;
    else
      return std::nullopt;
  }
  if (o.windows < 1 || o.bursts < 1) return std::nullopt;
  return o;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of every thread of `pid`, in nanoseconds (schedstat is finer than
// the clock ticks of stat).
double cpuNanoseconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double total = 0;
  DIR* dir = ::opendir(tasks.c_str());
  if (!dir) return -1;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream stat(tasks + "/" + e->d_name + "/schedstat");
    double ns = 0;
    if (stat >> ns) total += ns;
  }
  ::closedir(dir);
  return total;
}

std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double maximum(const std::vector<double>& v) { return v.empty() ? NAN : *std::max_element(v.begin(), v.end()); }

class Bench {
 public:
  Bench(BenchDisplay& display, KeyboardDriver& keyboard, pid_t program, const BenchOptions& options)
      : display_(display), keyboard_(keyboard), program_(program), options_(options) {}

  // Waits (pumping the display's events) until a 250 ms stretch in which the
  // program used under 1 % of a CPU; the time from `from` to the start of
  // that stretch, or nothing after `limit`.
  std::optional<double> untilIdle(Clock::time_point from, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      const auto start = Clock::now();
      const double before = cpuNanoseconds(program_);
      keyboard_.pumpUntil([] { return false; }, 250ms);
      const double used = cpuNanoseconds(program_) - before;
      if (used < 0.01 * 250e6) return milliseconds(start - from);
    }
    return std::nullopt;
  }

  // Alt+Tab, the time to the panel's map, then Escape and Alt up. With
  // `control`, a window of another client is opened at the same moment and
  // the time until the manager lists it is put there. That is watched on a
  // thread of its own: its reads (a connection each, seconds of them during
  // a burst) must not hold up reading the map off the display.
  std::optional<double> altTab(std::chrono::milliseconds limit = 5000ms, std::optional<double>* control = nullptr) {
    const auto pressed = Clock::now();
    keyboard_.press(Key::alt);
    keyboard_.press(Key::tab);
    keyboard_.send();
    std::atomic<bool> listed{false}, stop{false};
    std::thread watcher;
    if (control) {
      auto other = startClient(1);
      if (other)
        watcher = std::thread([this, other = std::move(*other), pressed, control, &listed, &stop]() mutable {
          std::optional<uint32_t> window;
          while (!stop) {
            if (!window) {
              auto line = other.readSome(ChildProcess::Stream::standardOutput, 64, 0ms);
              if (line && !line->empty()) window = uint32_t(std::stoul(*line, nullptr, 16));
            }
            if (window) {
              auto list = cardinalProperty(display_.name(), 0, "_NET_CLIENT_LIST");
              if (std::find(list.begin(), list.end(), *window) != list.end()) {
                *control = milliseconds(Clock::now() - pressed);
                listed = true;
                return;
              }
            }
            std::this_thread::sleep_for(10ms);
          }
        });
    }
    const bool mapped =
        keyboard_.pumpUntil([&] { return keyboard_.panelMapped() && (!watcher.joinable() || listed); }, limit);
    stop = true;
    if (watcher.joinable()) watcher.join();
    std::optional<double> latency;
    if (mapped) latency = milliseconds(*keyboard_.lastPanelMap() - pressed);
    keyboard_.release(Key::tab);
    keyboard_.press(Key::escape);
    keyboard_.release(Key::escape);
    keyboard_.release(Key::alt);
    keyboard_.send();
    keyboard_.pumpUntil([&] { return !keyboard_.panelMapped(); }, 3000ms);
    return latency;
  }

  // Pumps until the manager lists `count` windows (checked every 10 ms); the
  // time it first did.
  std::optional<Clock::time_point> untilListed(size_t count, bool atLeast, std::chrono::milliseconds limit) {
    auto next = Clock::now();
    std::optional<Clock::time_point> at;
    keyboard_.pumpUntil(
        [&] {
          if (Clock::now() < next) return false;
          next = Clock::now() + 10ms;
          const size_t n = display_.managedWindowCount();
          if (atLeast ? n >= count : n <= count) at = Clock::now();
          return at.has_value();
        },
        limit);
    return at;
  }

  struct Figures {
    std::vector<double> quietPanel, quietIdle, burstPanel, burstOtherWindow, burstIdle, closeIdle, burstCpu,
        burstSeconds, startToIdle;
    int lostPanels = 0;
    std::string panelKind;  // how the panel reached the screen
  };

  std::optional<std::string> run(Figures& f) {
    // Start-up settles, then the quiet figures.
    untilIdle(Clock::now(), 30000ms);
    for (int i = 0; i < 10; ++i) {
      auto t = altTab();
      if (!t) return std::string("no panel after Alt+Tab on the quiet desktop");
      if (i > 0) f.quietPanel.push_back(*t);
      untilIdle(Clock::now(), 5000ms);
    }
    const size_t base = display_.managedWindowCount();
    for (int i = 0; i < 3; ++i) {
      auto client = startClient(1);
      if (!client) return std::string("the quiet client did not start");
      auto at = untilListed(base + 1, true, 10000ms);
      if (!at)
        return "the quiet window was not managed (" + std::to_string(display_.managedWindowCount()) + " listed, " +
               std::to_string(base) + " before)";
      if (auto idle = untilIdle(*at, 10000ms)) f.quietIdle.push_back(*idle);
      client->kill();
      untilListed(base, false, 10000ms);
      untilIdle(Clock::now(), 10000ms);
    }

    for (int b = 0; b < options_.bursts; ++b) {
      const double cpuBefore = cpuNanoseconds(program_);
      const auto started = Clock::now();
      auto client = startClient(options_.windows);
      if (!client) return std::string("the burst client did not start");
      // Alt+Tab while the burst comes in: once a fifth of it is listed.
      if (!untilListed(base + size_t(options_.windows) / 5, true, 30000ms))
        return std::string("the burst was not managed");
      std::optional<double> control;
      if (auto t = altTab(60000ms, &control)) {
        f.burstPanel.push_back(*t);
        f.panelKind = keyboard_.panelMapKind();
      } else {
        ++f.lostPanels;
      }
      if (control) f.burstOtherWindow.push_back(*control);
      auto last = untilListed(base + size_t(options_.windows), true, 60000ms);
      if (!last) return std::string("the window manager did not take the whole burst");
      auto idle = untilIdle(*last, 60000ms);
      if (!idle) return std::string("the program did not go idle within 60 s of the burst");
      f.burstIdle.push_back(*idle);
      f.startToIdle.push_back((milliseconds(*last - started) + *idle) / 1000);
      f.burstCpu.push_back((cpuNanoseconds(program_) - cpuBefore) / 1e6);
      f.burstSeconds.push_back(milliseconds(*last - started) / 1000);

      // Closing them all at once is a burst of its own.
      client->kill();
      auto gone = untilListed(base, false, 60000ms);
      if (!gone) return std::string("the burst's windows did not go away");
      if (auto closeIdle = untilIdle(*gone, 60000ms)) f.closeIdle.push_back(*closeIdle);
      display_.drainOutput();
    }
    return std::nullopt;
  }

 private:
  std::optional<ChildProcess> startClient(int windows) {
    SpawnOptions options;
    options.argv = {VELKOR_X_TEST_CLIENT};
    for (int i = 0; i < windows; ++i)
      options.argv.insert(options.argv.end(),
                          {"--window", "--title", "burst " + std::to_string(i), "--class", "burst.Burst", "--geometry",
                           std::to_string(40 + i % 40 * 12) + "," + std::to_string(40 + i % 25 * 12) + ",240,160"});
    auto child = ChildProcess::spawn(options);
    if (!child) return std::nullopt;
    return std::move(child.value());
  }

  BenchDisplay& display_;
  KeyboardDriver& keyboard_;
  pid_t program_;
  const BenchOptions& options_;
};

void printFigures(const Bench::Figures& f, const BenchOptions& o, const std::string& loadBefore,
                  const std::string& loadAfter) {
  std::printf("\nWindow bursts on X11: %d windows from one client at once, %d bursts; 10 quiet windows beside\n",
              o.windows, o.bursts);
  std::printf("Load average: %s before, %s after\n\n", loadBefore.c_str(), loadAfter.c_str());
  std::printf("  %-52s %10s %10s\n", "", "median", "max");
  auto row = [](const char* label, const std::vector<double>& v) {
    std::printf("  %-52s %10.1f %10.1f\n", label, median(v), maximum(v));
  };
  row("Alt+Tab -> panel mapped, quiet (ms)", f.quietPanel);
  row("Alt+Tab -> panel mapped, during the burst (ms)", f.burstPanel);
  row("  a window of another client opened then -> listed (ms)", f.burstOtherWindow);
  row("one new window appeared -> idle, quiet (ms)", f.quietIdle);
  row("last burst window appeared -> idle (ms)", f.burstIdle);
  row("all burst windows gone -> idle (ms)", f.closeIdle);
  row("the manager's time to take the burst (s)", f.burstSeconds);
  row("burst started -> program idle (s)", f.startToIdle);
  row("program CPU for the burst, open to idle (ms)", f.burstCpu);
  if (f.lostPanels) std::printf("  Alt+Tab during the burst showed no panel within 60 s %d times\n", f.lostPanels);
  if (!f.panelKind.empty()) std::printf("  (the panel window during the burst: %s)\n", f.panelKind.c_str());
}

int runBench(const BenchOptions& options) {
  const std::string loadBefore = loadAverage();
  auto display = BenchDisplay::start({VELKOR_X_TEST_CLIENT, VELKOR_OPENBOX_RC, 5, 2});
  if (!display) {
    std::fprintf(stderr, "WindowBurstX11Bench: %s\n", display.error().c_str());
    return 1;
  }
  // The burst clients inherit it.
  ::setenv("DISPLAY", (*display)->name().c_str(), 1);
  std::string pattern = (std::filesystem::temp_directory_path() / "velkor-burst-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const std::filesystem::path home = pattern;
  std::filesystem::create_directories(home / "runtime");
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
  SpawnOptions spawn;
  spawn.argv = {options.program};
  spawn.inheritStandardError = true;
  spawn.environment =
      std::vector<std::string>{"DISPLAY=" + (*display)->name(),
                               "HOME=" + home.string(),
                               "XDG_CONFIG_HOME=" + (home / "config").string(),
                               "XDG_DATA_HOME=" + (home / "data").string(),
                               "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                               "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
  auto program = ChildProcess::spawn(spawn);
  int status = 1;
  if (!program) {
    std::fprintf(stderr, "WindowBurstX11Bench: %s could not be started\n", options.program.c_str());
  } else {
    auto keyboard = KeyboardDriver::open((*display)->name(), program->pid());
    if (!keyboard) {
      std::fprintf(stderr, "WindowBurstX11Bench: %s\n", keyboard.error().c_str());
    } else {
      // The program takes its grabs shortly after start.
      Bench bench(**display, **keyboard, program->pid(), options);
      bool ready = false;
      for (int i = 0; i < 40 && !ready; ++i) ready = bench.altTab().has_value();
      Bench::Figures figures;
      auto failure = ready ? bench.run(figures) : std::optional<std::string>("no panel after Alt+Tab at start");
      if (failure) {
        std::fprintf(stderr, "WindowBurstX11Bench: %s\n", failure->c_str());
      } else {
        printFigures(figures, options, loadBefore, loadAverage());
        status = 0;
      }
    }
    program->terminate(2000ms);
  }
  (*display)->stop();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return status;
}

}  // namespace
}  // namespace velkor::bench

int main(int argc, char** argv) {
  auto options = velkor::bench::parseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: WindowBurstX11Bench [--windows N] [--bursts N] [--program PATH]\n");
    return 2;
  }
  return velkor::bench::runBench(*options);
}
