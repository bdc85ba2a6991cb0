// Latency and memory of real sessions on an X display. The bench starts its
// own Xvfb, window manager and client processes (30 applications with 5
// windows each by default), runs the whole application in this process, and
// types the shortcut through XTest from a second thread. It reports:
//   - shortcut pressed -> panel mapped on the screen (the bench's own
//     connection sees the map on the root),
//   - shortcut pressed -> session complete (the controller's hook, all rows
//     in and drawn),
//   - resident memory after start and after every session has run.
// Sessions alternate between a commit (releasing Alt) and Escape.
//
//   SwitcherSessionX11Bench [--apps N] [--windows N] [--sessions N] [--measured N] [--gap MS]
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

#include "app/SwivaneApplication.h"
#include "session/BenchDisplay.h"
#include "session/KeyboardDriver.h"
#include "session/SessionProbe.h"

namespace velkor::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Key = KeyboardDriver::Key;

struct BenchOptions {
  int applications = 30;
  int windowsPerApplication = 5;
  int sessions = 100;  // all sessions, the first (cold) one included
  int measured = 20;   // warm sessions in the latency table
  std::chrono::milliseconds gap{150};  // idle time between sessions
};

std::optional<BenchOptions> parseOptions(int argc, char** argv) {
  BenchOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const int value = std::atoi(argv[++i]);
    if (value <= 0) return std::nullopt;
    if (arg == "--apps") options.applications = value;
    else if (arg == "--windows") options.windowsPerApplication = value;
    else if (arg == "--sessions") options.sessions = value;
    else if (arg == "--measured") options.measured = value;
    else if (arg == "--gap") options.gap = std::chrono::milliseconds(value);
    else return std::nullopt;
  }
  if (options.sessions < 2) return std::nullopt;
  options.measured = std::min(options.measured, options.sessions - 1);
  return options;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// VmRSS of this process in kB (0 when unreadable).
long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

struct SessionTimes {
  double panelMapped = 0;
  double complete = 0;
};

struct BenchReport {
  std::vector<SessionTimes> sessions;  // in order; [0] is the cold one
  long rssStart = 0, rssAfterFirst = 0, rssAfterMeasured = 0, rssEnd = 0;
  std::string panelMapKind;
  std::string loadBefore, loadAfter;
};

// Drives the sessions from its own thread; the application runs on the main
// thread meanwhile. Returns an error line, or nothing when every session ran.
class SessionRunner {
 public:
  SessionRunner(KeyboardDriver& keyboard, const SessionProbe& probe, BenchDisplay& display,
                const BenchOptions& options)
      : keyboard_(keyboard), probe_(probe), display_(display), options_(options) {}

  std::optional<std::string> run(BenchReport& report) {
    // Start-up work (window cache, observers) settles first.
    keyboard_.pumpUntil([] { return false; }, 1000ms);
    report.rssStart = residentKiB();
    for (int i = 0; i < options_.sessions; ++i) {
      auto times = runSession(i % 2 == 0, i == 0 ? 10 : 1);
      if (!times) return "session " + std::to_string(i + 1) + ": " + error_;
      report.sessions.push_back(*times);
      if (i == 0) report.rssAfterFirst = residentKiB();
      if (i == options_.measured) report.rssAfterMeasured = residentKiB();
      if (i % 10 == 9) display_.drainOutput();
    }
    report.rssEnd = residentKiB();
    report.panelMapKind = keyboard_.panelMapKind();
    return std::nullopt;
  }

 private:
  // One session: Alt and Tab down, wait for the panel and the complete list,
  // then commit (Alt up) or cancel (Escape), and wait until the panel is gone.
  // The program takes its key grabs shortly after start, so the first session
  // may need more than one press.
  std::optional<SessionTimes> runSession(bool commit, int attempts) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
      const SessionProbe::Counts before = probe_.counts();
      const auto pressed = Clock::now();
      keyboard_.press(Key::alt);
      keyboard_.press(Key::tab);
      keyboard_.send();
      const bool mapped = keyboard_.pumpUntil([&] { return keyboard_.panelMapped(); }, 2000ms);
      if (!mapped && probe_.counts().opened == before.opened) {
        keyboard_.release(Key::tab);
        keyboard_.release(Key::alt);
        keyboard_.send();
        keyboard_.pumpUntil([] { return false; }, 300ms);
        error_ = "no session opened after Alt+Tab";
        continue;
      }
      if (!mapped) return failed("the session opened but no panel window was mapped within 2 s");
      SessionTimes times;
      times.panelMapped = milliseconds(*keyboard_.lastPanelMap() - pressed);
      if (!keyboard_.pumpUntil([&] { return probe_.counts().completed > before.completed; }, 5000ms))
        return failed("the session's window list did not complete within 5 s");
      times.complete = milliseconds(*probe_.counts().lastCompleted - pressed);

      keyboard_.release(Key::tab);
      if (!commit) {
        keyboard_.press(Key::escape);
        keyboard_.release(Key::escape);
      }
      keyboard_.release(Key::alt);
      keyboard_.send();
      if (!keyboard_.pumpUntil(
              [&] { return probe_.counts().closed > before.closed && !keyboard_.panelMapped(); }, 3000ms))
        return failed(commit ? "releasing Alt did not close the session" : "Escape did not close the session");
      keyboard_.pumpUntil([] { return false; }, options_.gap);
      return times;
    }
    return std::nullopt;
  }

  std::optional<SessionTimes> failed(std::string why) {
    error_ = std::move(why);
    keyboard_.release(Key::tab);
    keyboard_.release(Key::alt);
    keyboard_.send();
    return std::nullopt;
  }

  KeyboardDriver& keyboard_;
  const SessionProbe& probe_;
  BenchDisplay& display_;
  const BenchOptions& options_;
  std::string error_;
};

struct Summary {
  double median = 0, p90 = 0, min = 0, max = 0;
};

// Median of the middle values; p90 by nearest rank.
Summary summarize(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  Summary s;
  s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  s.p90 = values[std::max<size_t>(1, size_t(std::ceil(0.9 * double(n)))) - 1];
  s.min = values.front();
  s.max = values.back();
  return s;
}

void printRow(const char* label, const std::vector<double>& values, double goal) {
  const Summary s = summarize(values);
  const int within = int(std::count_if(values.begin(), values.end(), [&](double v) { return v <= goal; }));
  std::printf("  %-34s %8.2f %8.2f %8.2f %8.2f   %6.1f  %3d/%zu\n", label, s.median, s.p90, s.min, s.max, goal, within,
              values.size());
}

void printReport(const BenchReport& report, const BenchOptions& options) {
  auto column = [&](size_t from, size_t to, double SessionTimes::*field) {
    std::vector<double> out;
    for (size_t i = from; i < to && i < report.sessions.size(); ++i) out.push_back(report.sessions[i].*field);
    return out;
  };
  const size_t measuredEnd = size_t(options.measured) + 1;
  std::printf("\nSessions on X11: %d applications, %d windows; %zu sessions (commit and Escape in turn)\n",
              options.applications, options.applications * options.windowsPerApplication, report.sessions.size());
  std::printf("Load average: %s before, %s after\n", report.loadBefore.c_str(), report.loadAfter.c_str());
  std::printf("Panel window: %s\n\n", report.panelMapKind.c_str());
  std::printf("  %-34s %8s %8s %8s %8s   %6s  %s\n", "from the Alt+Tab press (ms)", "median", "p90", "min", "max",
              "goal", "within");
  const std::string warm = "sessions 2-" + std::to_string(measuredEnd);
  printRow(("panel mapped, " + warm).c_str(), column(1, measuredEnd, &SessionTimes::panelMapped), 16.7);
  printRow(("session complete, " + warm).c_str(), column(1, measuredEnd, &SessionTimes::complete), 50);
  if (report.sessions.size() > measuredEnd) {
    const std::string all = "sessions 2-" + std::to_string(report.sessions.size());
    printRow(("panel mapped, " + all).c_str(), column(1, report.sessions.size(), &SessionTimes::panelMapped), 16.7);
    printRow(("session complete, " + all).c_str(), column(1, report.sessions.size(), &SessionTimes::complete), 50);
  }
  std::printf("  first session (cold): panel mapped %.2f ms, complete %.2f ms\n\n", report.sessions[0].panelMapped,
              report.sessions[0].complete);
  auto mb = [](long kib) { return double(kib) / 1024.0; };
  std::printf("  resident memory (MB): start %.1f, after session 1 %.1f, after %zu %.1f, after %zu %.1f\n",
              mb(report.rssStart), mb(report.rssAfterFirst), measuredEnd, mb(report.rssAfterMeasured),
              report.sessions.size(), mb(report.rssEnd));
  std::printf("  growth over %zu sessions: %.1f MB (goal at most 5 MB)", report.sessions.size(),
              mb(report.rssEnd - report.rssStart));
  if (report.sessions.size() > measuredEnd)
    std::printf("; from session %zu to the end: %.1f MB", measuredEnd, mb(report.rssEnd - report.rssAfterMeasured));
  std::printf("\n");
}

// A private settings folder, so that the user's settings play no part.
std::optional<std::filesystem::path> privateConfigFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velkor-session-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return std::nullopt;
  return std::filesystem::path(pattern);
}

int runBench(const BenchOptions& options) {
  BenchReport report;
  report.loadBefore = loadAverage();
  auto display = BenchDisplay::start({"", "", options.applications, options.windowsPerApplication});
  if (!display) {
    std::fprintf(stderr, "SwitcherSessionX11Bench: %s\n", display.error().c_str());
    return 1;
  }
  auto config = privateConfigFolder();
  if (!config) {
    std::fprintf(stderr, "SwitcherSessionX11Bench: no temporary folder\n");
    return 1;
  }
  ::setenv("DISPLAY", (*display)->name().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config->c_str(), 1);
  // Its plugin folder too: the user's own plugins play no part.
  ::setenv("XDG_DATA_HOME", (*config / "data").c_str(), 1);

  int status = 1;
  {
    auto app = SwivaneApplication::open({"Swivane"});
    if (!app) {
      std::fprintf(stderr, "SwitcherSessionX11Bench: the application did not start\n");
    } else {
      SessionProbe probe;
      auto previous = app->switcher()->onActiveChanged;
      app->switcher()->onActiveChanged = [previous, &probe](bool active) {
        if (previous) previous(active);
        probe.activeChanged(active);
      };
      app->switcher()->onSessionComplete = [&probe] { probe.sessionCompleted(); };

      std::atomic<bool> running{false};
      app->loop().post([&running] { running = true; });
      std::optional<std::string> failure;
      SwivaneApplication* program = app.get();
      std::thread driving([&] {
        auto keyboard = KeyboardDriver::open((*display)->name(), ::getpid());
        if (!keyboard) {
          failure = keyboard.error();
        } else if (!(*keyboard)->pumpUntil([&] { return running.load(); }, 10000ms)) {
          failure = "the main loop did not start";
        } else {
          failure = SessionRunner(**keyboard, probe, **display, options).run(report);
        }
        program->loop().post([program] { program->quit(); });
      });
      app->run();
      driving.join();
      report.loadAfter = loadAverage();
      // The figures go out before the application is taken down.
      if (failure) {
        std::fprintf(stderr, "SwitcherSessionX11Bench: %s\n", failure->c_str());
      } else {
        printReport(report, options);
        status = 0;
      }
      std::fflush(stdout);
      app->switcher()->onSessionComplete = nullptr;
      app.reset();
    }
  }
  (*display)->stop();
  std::error_code ignored;
  std::filesystem::remove_all(*config, ignored);
  return status;
}

}  // namespace
}  // namespace velkor::bench

int main(int argc, char** argv) {
  auto options = velkor::bench::parseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: SwitcherSessionX11Bench [--apps N] [--windows N] [--sessions N] [--measured N] [--gap MS]\n");
    return 2;
  }
  return velkor::bench::runBench(*options);
}
