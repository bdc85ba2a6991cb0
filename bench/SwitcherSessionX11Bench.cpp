// Latency and memory of real sessions on an X display. The bench starts its
// own Xvfb, window manager and client processes (30 applications with 5
// windows each by default), runs the whole application in this process, and
// types the shortcut through XTest from a second thread. It reports:
//   - shortcut pressed -> panel mapped on the screen (the bench's own
//     connection sees the map on the root),
//   - shortcut pressed -> session complete (all rows in and painted: the
//     panel's first paint that ends after the controller's completion hook
//     and after the panel drew the completed rows),
//   - resident memory after start, at rest after start (sessions begin
//     then), after every session has run and at rest after them (once the
//     program let go of its idle buffers); the private memory (RssAnon, and
//     Pss from smaps_rollup) at rest and its growth over the sessions,
//   - the times of --rested sessions each begun after --rest-seconds without
//     input (5 sessions after 60 s each by default), beside the warm ones,
//     and each one's steps (begun, mapped, list complete, painted, main
//     thread CPU, page faults) and the Tab press's hops (its server time
//     stamp on the bench's clock, the program's X reader reading it, the main
//     thread's work in which the session began: start, end, CPU, faults)
//     beside the warm sessions' medians, and beside
//     --rested-warm warm sessions run right after each of them (5 by default),
//     which meet the machine's load of that minute, not of the warm phase,
//   - when rofi is installed, the time from starting `rofi -show window` to
//     its window being mapped (same display, same windows), beside ours,
//   - the program's CPU use while idle (no input) for --idle seconds, and its
//     resident memory at the end of that time,
//   - resident memory before, with and after --burst more windows (opened by
//     10 more client processes, then closed again), a few sessions each,
//   - sessions under window churn (--churn per phase, 10 by default): one
//     client maps and unmaps a window --flicker times a second (1000), then
//     one creates and destroys --storm windows three times a second (300);
//     rofi beside them; the late sessions' hops, beside how promptly the
//     server answered a client of the bench's own meanwhile,
//   - sessions with many windows (--many, 500 by default: one client with
//     that many windows beside the others, open before the program starts):
//     the first session after start and the warm ones, from a second run of
//     this bench in a process of its own, so that start-up counts.
// Sessions alternate between a commit (releasing Alt) and Escape.
// --windows is the number of windows of each application: 30 x 5 is 150
// windows, --apps 100 --windows 5 (or --apps 1 --windows 500) is 500.
//
//   SwitcherSessionX11Bench [--apps N] [--windows N] [--sessions N] [--measured N] [--gap MS]
//                           [--rofi RUNS] [--idle S] [--burst WINDOWS]   (0 skips a phase)
//                           [--burst-sessions N]   (sessions with the burst's windows, 4 by default)
//                           [--rested N]   (sessions begun at rest, 0 skips them)
//                           [--rest-seconds S]   (idle time before each of them, 60 by default)
//                           [--rested-warm N]   (warm sessions after each of them, 5 by default)
//                           [--churn N] [--flicker HZ] [--storm WINDOWS]   (0 skips a phase)
//                           [--many WINDOWS]   (0 skips the run with many windows)
//                           [--mappings 1]   (resident memory per mapped file too)
//                           [--prompt 0]   (the observing thread keeps ordinary scheduling)
//                           [--heap-pages 1]   (the heap's resident pages by their live bytes, at both rests)
//                           [--load N]   (N busy processes spinning and walking memory from before the
//                                         first session to the end, so a run under load can be repeated)
//                           [--hold MS]   (each session stays open that long after its rows are in, as a
//                                          user reading the panel keeps it: its thumbnail passes run on)
//                           [--looked N]   (N more sessions after the measured ones, each open 1 s, 5 by
//                                           default: the memory at rest holds what a user looked at)
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include "app/SwivaneApplication.h"
#include "app/SwivaneProgram.h"
#include "core/Switcher.h"
#include "panel/qt/PanelWindow.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "foundation/ChildProcess.h"
#include "previews/WindowPreviews.h"
#include "platform/x11/XConnection.h"
#include "session/BenchDisplay.h"
#include "session/BusyLoad.h"
#include "session/HeapPages.h"
#include "session/KeyboardDriver.h"
#include "session/ServerPulse.h"
#include "session/SessionProbe.h"

namespace velkor::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Key = KeyboardDriver::Key;

struct BenchOptions {
  int applications = 30;
  int windowsPerApplication = 5;
  int sessions = 100;                  // all sessions, the first (cold) one included
  int measured = 20;                   // warm sessions in the latency table
  std::chrono::milliseconds gap{150};  // idle time between sessions
  int rofiRuns = 15;                   // 0: no rofi
  int idleSeconds = 60;
  int burstWindows = 500;
  int burstSessions = 4;              // sessions with the added windows open, and again once they closed
  int restedSessions = 5;             // sessions each begun after a real idle period
  int restSeconds = 60;               // that idle period
  int restedWarm = 5;                 // warm sessions right after each of them
  int churnSessions = 10;             // sessions in each churn phase
  int flickerHz = 1000;               // one window mapped and unmapped this often a second
  int stormWindows = 300;             // windows created and destroyed three times a second
  int manyWindows = 500;              // one client's windows in the run with many windows
  int oneClientWindows = 0;           // --one-client N: that client's windows are open before the program starts
  bool mappings = false;              // --mappings 1: resident memory per mapped file
  bool promptObserver = true;         // --prompt 0: the observing thread keeps ordinary scheduling
  bool heapPages = false;             // --heap-pages 1: the heap's resident pages by their live bytes
  int load = 0;                       // --load N: busy processes running beside the sessions
  std::chrono::milliseconds hold{0};  // --hold MS: each session stays open this long once complete
  int looked = 5;                     // --looked N: sessions open 1 s each after the others, before the rest
};

std::optional<BenchOptions> parseOptions(int argc, char** argv) {
  BenchOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const int value = std::atoi(argv[++i]);
    if (value < 0 || (value == 0 && arg != "--rofi" && arg != "--idle" && arg != "--burst" && arg != "--mappings" &&
                      arg != "--rested" && arg != "--rested-warm" && arg != "--prompt" && arg != "--churn" &&
                      arg != "--flicker" && arg != "--storm" && arg != "--many" && arg != "--one-client" &&
                      arg != "--heap-pages" && arg != "--load" && arg != "--hold" && arg != "--looked"))
      return std::nullopt;
    if (arg == "--rofi")
      options.rofiRuns = value;
    else if (arg == "--rest-seconds")
      options.restSeconds = value;
    else if (arg == "--churn")
      options.churnSessions = value;
    else if (arg == "--flicker")
      options.flickerHz = value;
    else if (arg == "--storm")
      options.stormWindows = value;
    else if (arg == "--many")
      options.manyWindows = value;
    else if (arg == "--one-client")
      options.oneClientWindows = value;
    else if (arg == "--mappings")
      options.mappings = value != 0;
    else if (arg == "--prompt")
      options.promptObserver = value != 0;
    else if (arg == "--heap-pages")
      options.heapPages = value != 0;
    else if (arg == "--load")
      options.load = value;
    else if (arg == "--hold")
      options.hold = std::chrono::milliseconds(value);
    else if (arg == "--looked")
      options.looked = value;
    else if (arg == "--idle")
      options.idleSeconds = value;
    else if (arg == "--burst")
      options.burstWindows = value;
    else if (arg == "--burst-sessions")
      options.burstSessions = value;
    else if (arg == "--rested")
      options.restedSessions = value;
    else if (arg == "--rested-warm")
      options.restedWarm = value;
    else if (arg == "--apps")
      options.applications = value;
    else if (arg == "--windows")
      options.windowsPerApplication = value;
    else if (arg == "--sessions")
      options.sessions = value;
    else if (arg == "--measured")
      options.measured = value;
    else if (arg == "--gap")
      options.gap = std::chrono::milliseconds(value);
    else
      return std::nullopt;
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

// VmRSS's parts: "anon A, file F, shmem S" in MB.
std::string residentParts() {
  std::ifstream status("/proc/self/status");
  std::string out;
  for (std::string line; std::getline(status, line);)
    for (const char* key : {"RssAnon:", "RssFile:", "RssShmem:"})
      if (line.rfind(key, 0) == 0) {
        char part[64];
        std::snprintf(part, sizeof part, "%s%s %.1f", out.empty() ? "" : ", ", key,
                      double(std::atol(line.c_str() + std::strlen(key))) / 1024.0);
        out += part;
      }
  return out;
}

// What is this process's own, in kB: its anonymous resident pages (RssAnon)
// and its proportional share of every resident page (Pss, from smaps_rollup),
// with that share's parts.
struct PrivateMemory {
  long rssAnon = 0;
  long pss = 0, pssAnon = 0, pssFile = 0, pssShmem = 0;
  // The allocator's live blocks and the free space it keeps (kB), and the
  // process's threads: what the anonymous pages are made of.
  long heapInUse = 0, heapFree = 0;
  int threads = 0;
  // The threads' names, sorted ("name xN"), to tell which threads a
  // session started.
  std::map<std::string, int> threadNames;
};

long fieldKiB(const std::string& line, const char* key) {
  return line.rfind(key, 0) == 0 ? std::atol(line.c_str() + std::strlen(key)) : -1;
}

// The allocator's live blocks in kB (all arenas, and its own mappings of
// large blocks).
long heapInUseKiB() {
  const struct mallinfo2 info = ::mallinfo2();
  return long((info.uordblks + info.hblkhd) / 1024);
}

PrivateMemory privateMemory() {
  PrivateMemory out;
  out.heapInUse = heapInUseKiB();
  out.heapFree = long(::mallinfo2().fordblks / 1024);
  std::error_code error;
  for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
       task.increment(error)) {
    ++out.threads;
    std::ifstream comm(task->path() / "comm");
    std::string name;
    std::getline(comm, name);
    ++out.threadNames[name];
  }
  {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (long v = fieldKiB(line, "RssAnon:"); v >= 0) out.rssAnon = v;
  }
  std::ifstream rollup("/proc/self/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (long v = fieldKiB(line, "Pss:"); v >= 0)
      out.pss = v;
    else if (long v = fieldKiB(line, "Pss_Anon:"); v >= 0)
      out.pssAnon = v;
    else if (long v = fieldKiB(line, "Pss_File:"); v >= 0)
      out.pssFile = v;
    else if (long v = fieldKiB(line, "Pss_Shmem:"); v >= 0)
      out.pssShmem = v;
  }
  return out;
}

// One field of /proc/self/smaps summed per mapping, each mapping named by
// `nameOf(address range in kB, its name as smaps gives it)`.
using ResidentMap = std::map<std::string, long>;
template <typename NameOf>
ResidentMap smapsFieldByMapping(const std::string& field, NameOf nameOf) {
  std::ifstream smaps("/proc/self/smaps");
  ResidentMap out;
  std::string current;
  for (std::string line; std::getline(smaps, line);) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      // address perms offset dev inode [name]
      std::istringstream fields(line);
      std::string range, skip, name;
      fields >> range;
      for (int i = 0; i < 4; ++i) fields >> skip;
      std::getline(fields >> std::ws, name);
      const auto dash = range.find('-');
      const unsigned long from = std::stoul(range.substr(0, dash), nullptr, 16);
      const unsigned long to = std::stoul(range.substr(dash + 1), nullptr, 16);
      current = nameOf((to - from) / 1024, name);
    } else if (line.rfind(field, 0) == 0) {
      out[current] += std::atol(line.c_str() + field.size());
    }
  }
  return out;
}

// Resident kB per mapping name ("[heap]", "[anon]" for unnamed ones, else
// the file).
ResidentMap residentByMapping() {
  return smapsFieldByMapping(
      "Rss:", [](unsigned long, const std::string& name) { return name.empty() ? std::string("[anon]") : name; });
}

// Anonymous resident kB per mapping kind: "[heap]", "[stack]", unnamed
// mappings by size (a thread's stack is 8 MB with its guard page, the
// allocator's own mappings are other sizes), and file mappings' private
// copies together.
ResidentMap anonymousByMapping() {
  return smapsFieldByMapping("Anonymous:", [](unsigned long kib, const std::string& name) {
    if (name.empty())
      return kib == 8192 ? std::string("[anon 8 MB: thread stacks]") : "[anon " + std::to_string(kib) + " kB]";
    if (name[0] == '[') return name;
    return std::string("[private copies of files]");
  });
}

// The mappings that grew most from `before` to `after`.
void printMappingGrowth(const char* what, const ResidentMap& before, const ResidentMap& after) {
  std::vector<std::pair<long, std::string>> growth;
  for (const auto& [name, kib] : after) {
    auto was = before.find(name);
    const long grew = kib - (was == before.end() ? 0 : was->second);
    if (grew != 0) growth.emplace_back(grew, name);
  }
  std::sort(growth.begin(), growth.end(),
            [](const auto& a, const auto& b) { return std::abs(a.first) > std::abs(b.first); });
  std::printf("  resident per mapping, %s (kB):\n", what);
  for (size_t i = 0; i < growth.size() && i < 12; ++i)
    std::printf("    %+7ld %s\n", growth[i].first, growth[i].second.c_str());
}

// The allocator's heap: "in use U, free F" in MB (all arenas, and its own
// mappings of large blocks).
std::string heapParts() {
  const struct mallinfo2 info = ::mallinfo2();
  char text[96];
  std::snprintf(text, sizeof text, "in use %.1f, free %.1f", double(info.uordblks + info.hblkhd) / 1048576.0,
                double(info.fordblks) / 1048576.0);
  return text;
}

std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The page faults of this process so far (the program's and the bench's).
long pageFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// User and system CPU seconds of this process and of the calling thread.
double cpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU time the main thread (whose id is the process's) has spent so far, in
// ms; 0 when unreadable.
double mainThreadCpuMs() {
  std::ifstream stat("/proc/self/task/" + std::to_string(::getpid()) + "/schedstat");
  long long nanoseconds = 0;
  stat >> nanoseconds;
  return double(nanoseconds) / 1e6;
}

// Ends the probe's wait for the completed rows when a panel has painted
// them: the paint runs inside the filter, so the time taken is after it.
class PanelPaintFilter : public QObject {
 public:
  explicit PanelPaintFilter(SessionProbe& probe) : probe_(probe) {}
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Paint || !object->isWidgetType() || !probe_.awaitingPaint()) return false;
    auto* widget = static_cast<QWidget*>(object);
    if (!dynamic_cast<PanelWindow*>(widget->window())) return false;
    const bool handled = object->event(event);
    probe_.panelPainted();
    return handled;
  }

 private:
  SessionProbe& probe_;
};

// Tells the probe when the main thread has run what a render queued: a
// widget's repaint is a low-priority event posted to its window, so a marker
// posted after the render at that priority comes after it.
// A panel the server has not exposed yet paints when it is: its paint is
// awaited then.
class RenderSettledMarker : public QObject {
 public:
  RenderSettledMarker(SessionProbe& probe, const QtSwitcherPanel& panel) : probe_(probe), panel_(panel) {}
  void post() { QCoreApplication::postEvent(this, new QEvent(markerType()), Qt::LowEventPriority); }
  bool event(QEvent* event) override {
    if (event->type() != markerType()) return QObject::event(event);
    const QWidget* window = panel_.panel();
    if (window && window->windowHandle() && window->windowHandle()->isExposed()) probe_.renderSettled();
    return true;
  }

 private:
  static QEvent::Type markerType() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
  }
  SessionProbe& probe_;
  const QtSwitcherPanel& panel_;
};

// Times the main thread's work in which a session began (the key press's
// task, which the outermost event around it runs), with that work's CPU and
// page faults, while a press is on its way.
class SessionTaskFilter : public QObject {
 public:
  explicit SessionTaskFilter(SessionProbe& probe) : probe_(probe) {}
  bool eventFilter(QObject* object, QEvent* event) override {
    // Paints are the paint filter's (none comes before the session begins).
    if (event->type() == QEvent::Paint || !probe_.taskAwaited()) return false;
    const uint64_t opened = probe_.counts().opened;
    // The thread's CPU clock is exact; getrusage's times lag by up to a tick.
    auto cpuMs = [] {
      timespec t{};
      ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    rusage before{};
    ::getrusage(RUSAGE_THREAD, &before);
    const double cpuBefore = cpuMs();
    const auto start = SessionProbe::Clock::now();
    const bool handled = object->event(event);
    const auto end = SessionProbe::Clock::now();
    if (probe_.counts().opened != opened) {
      const double cpu = cpuMs() - cpuBefore;
      rusage after{};
      ::getrusage(RUSAGE_THREAD, &after);
      probe_.sessionTask(start, end, cpu, after.ru_minflt + after.ru_majflt - before.ru_minflt - before.ru_majflt);
    }
    return handled;
  }

 private:
  SessionProbe& probe_;
};

// While the observing thread waits for a window to be mapped it runs
// real-time, so that noticing the map is prompt: waiting behind the program's
// own threads on a busy processor would be counted as the program's latency.
// Ordinary again in between (the panel's paints are timed on the program's
// own thread, which the observer must not preempt), and processes it starts
// are not real-time.
class PromptObservation {
 public:
  // Whether the machine allows it; why not otherwise.
  static std::optional<std::string> refusal() {
    if (!raise()) return std::string("real-time refused: ") + std::strerror(errno);
    lower();
    return std::nullopt;
  }

  explicit PromptObservation(bool wanted) : raised_(wanted && raise()) {}
  ~PromptObservation() {
    if (raised_) lower();
  }
  PromptObservation(const PromptObservation&) = delete;
  PromptObservation& operator=(const PromptObservation&) = delete;

 private:
  static bool raise() {
    sched_param param{};
    param.sched_priority = 1;
    const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
    errno = error;
    return error == 0;
  }
  static void lower() {
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
  }

  bool raised_;
};

struct SessionTimes {
  double panelMapped = 0;
  double began = 0;         // the main thread began the session
  double completeHook = 0;  // the controller's completion, before the panel draws
  double complete = 0;      // the completed rows painted
  double mainCpu = 0;       // the main thread's CPU from the press until the panel is gone
  double mapCpu = 0;        // the main thread's CPU from the press until this thread saw the map
  long pageFaults = 0;      // the process's page faults from the press until the panel is gone
  // When the server took the press (sendAndConfirm), when it was asked to.
  std::optional<double> pressTaken;
  // The Tab press's way, from the press: its server time stamp (on our
  // clock), the program's X reader reading it, the main thread's work that
  // began the session starting and ending, with that work's CPU and faults.
  std::optional<double> serverStamp, readerRead, taskStart, taskEnd;
  double taskCpu = 0;
  long taskFaults = 0;
  // Under churn: the longest the server took to answer another client's
  // round trip while this press was on its way to the panel's map.
  std::optional<double> serverSilent;
  // By when the server had carried out the panel's map (within a round trip).
  std::optional<double> serverMapped;
};

struct BenchReport {
  std::vector<SessionTimes> sessions;  // in order; [0] is the cold one
  int unpaintedSessions = 0;
  std::string partsStart, partsEnd;
  long rssStart = 0, rssAfterFirst = 0, rssAfterSecond = 0, rssAfterMeasured = 0, rssEnd = 0;
  long rssStartRested = 0;  // at rest after start, before the first session
  long rssRested = 0;       // after the sessions, once the program let go of its idle buffers
  std::string partsRested;
  std::vector<SessionTimes> restedSessions;  // each begun after a real idle period
  // Warm sessions right after each rested one; [i] follows restedSessions[i].
  std::vector<std::vector<SessionTimes>> warmBesideRested;
  // Private memory at rest after start, after sessions 2 and the last, at
  // rest after them, and after the first real idle period.
  PrivateMemory privateStartRested, privateAfterSecond, privateEnd, privateRested, privateLongRest;
  // The remembered last previews the program holds at those rests.
  struct HeldPreviews {
    size_t images = 0;
    size_t bytes = 0;
    size_t liveImages = 0;     // the live thumbnails' map
    size_t distinctBytes = 0;  // the pixels of both, each image once
  };
  HeldPreviews heldStartRested, heldRested, heldAfterBurstIdle;
  std::string loadWarm, loadRested;  // as the warm sessions and the rested ones ended
  // The sessions after which the allocator's live blocks had grown by more
  // than a megabyte since session 1 or the last such step, with that growth
  // in kB: a step that stays through the rest is memory kept.
  std::vector<std::pair<int, long>> heapSteps;
  // Sessions while another client keeps the window list moving.
  struct ChurnPhase {
    std::string name;
    std::vector<SessionTimes> sessions;
    std::vector<double> rofiMapped;
    std::string note;  // why the phase stopped short
    std::string load;
    ServerPulse::Stalls serverStalls;  // round trips slower than 20 ms during the sessions
  };
  std::vector<ChurnPhase> churn;
  std::vector<double> rofiMapped;  // ms from start to its window mapped
  std::string rofiNote;            // why there are no rofi figures
  std::optional<double> idlePercent;
  long rssIdle = 0;  // after the idle phase: what an idle program keeps
  std::string partsIdle;
  long rssBeforeBurst = 0, rssWithBurst = 0, rssClosedIdle = 0, rssAfterBurst = 0, rssAfterBurstIdle = 0;
  // Resident parts; heap.
  std::string partsBeforeBurst, partsWithBurst, partsClosedIdle, partsAfterBurst, partsAfterBurstIdle;
  // Private memory at the same moments.
  PrivateMemory privateBeforeBurst, privateWithBurst, privateClosedIdle, privateAfterBurst, privateAfterBurstIdle;
  ResidentMap mappingsBeforeBurst, mappingsAfterBurstIdle;
  std::vector<SessionTimes> burstSessions;
  std::string burstNote;
  std::string panelMapKind;
  std::string observer;  // how this process's observing thread is scheduled
  std::string loadBefore, loadAfter;
  // The busy processes the bench ran itself (--load), and the load average
  // when the first session began.
  int addedLoad = 0;
  std::string loadWithAdded;
  ResidentMap mappingsStart, mappingsAfterSecond, mappingsEnd;
  // Anonymous kB per mapping kind at rest after start and after the sessions.
  ResidentMap anonymousStartRested, anonymousRested;
  // With --heap-pages: the heap's pages at rest after start and after the sessions.
  HeapPageTable heapStartRested, heapRested;
};

// Drives the sessions from its own thread; the application runs on the main
// thread meanwhile. Returns an error line, or nothing when every session ran.
class SessionRunner {
 public:
  SessionRunner(KeyboardDriver& keyboard, SessionProbe& probe, BenchDisplay& display, const BenchOptions& options,
                std::function<BenchReport::HeldPreviews()> heldPreviews)
      : keyboard_(keyboard),
        probe_(probe),
        display_(display),
        options_(options),
        heldPreviews_(std::move(heldPreviews)) {}

  std::optional<std::string> run(BenchReport& report) {
    takeKeyboard();
    serverClock_ = keyboard_.readServerClock();
    // Start-up work (window cache, observers) settles first.
    keyboard_.pumpUntil([] { return false; }, 1000ms);
    report.rssStart = residentKiB();
    // A user's first session comes after the program's first rest, when it
    // lets go of what start-up alone needed.
    rest();
    report.rssStartRested = residentKiB();
    report.loadWithAdded = loadAverage();
    report.privateStartRested = privateMemory();
    report.heldStartRested = heldPreviews_();
    report.partsStart = residentParts();
    if (options_.mappings) report.mappingsStart = residentByMapping();
    report.anonymousStartRested = anonymousByMapping();
    if (options_.heapPages) report.heapStartRested = walkHeap(nullptr);
    long heapBefore = report.privateStartRested.heapInUse;
    for (int i = 0; i < options_.sessions; ++i) {
      auto times = runSession(i % 2 == 0, i == 0 ? 10 : 1);
      if (!times) return "session " + std::to_string(i + 1) + ": " + error_;
      report.sessions.push_back(*times);
      if (const long heap = heapInUseKiB(); i > 0 && heap - heapBefore > 1024)
        report.heapSteps.emplace_back(i + 1, heap - heapBefore), heapBefore = heap;
      else if (i == 0)
        heapBefore = heap;
      if (i == 0) report.rssAfterFirst = residentKiB();
      if (i == 1) report.rssAfterSecond = residentKiB(), report.privateAfterSecond = privateMemory();
      if (i == 1 && options_.mappings) report.mappingsAfterSecond = residentByMapping();
      if (i == options_.measured) report.rssAfterMeasured = residentKiB();
      report.unpaintedSessions = unpainted_;
      if (i % 10 == 9) display_.drainOutput();
    }
    report.rssEnd = residentKiB();
    report.privateEnd = privateMemory();
    report.loadWarm = loadAverage();
    report.partsEnd = residentParts();
    if (options_.mappings) report.mappingsEnd = residentByMapping();
    report.panelMapKind = keyboard_.panelMapKind();
    // A user who reads the panel before choosing: its thumbnail passes run
    // to their end. Not in the times or the growth over the sessions.
    for (int i = 0; i < options_.looked; ++i)
      if (!runSession(i % 2 == 0, 1, 2000ms, 5000ms, 1000ms))
        return "session " + std::to_string(i + 1) + " held open: " + error_;
    rest();
    report.rssRested = residentKiB();
    report.privateRested = privateMemory();
    report.heldRested = heldPreviews_();
    report.anonymousRested = anonymousByMapping();
    if (options_.heapPages) report.heapRested = walkHeap(&report.heapStartRested);
    report.partsRested = residentParts();
    // A user's Alt+Tab after minutes of other work: nothing of the program
    // runs meanwhile, and the rest of the machine goes on.
    for (int i = 0; i < options_.restedSessions; ++i) {
      keyboard_.pumpUntil([] { return false; }, std::chrono::seconds(options_.restSeconds));
      if (i == 0) report.privateLongRest = privateMemory();
      report.loadRested = loadAverage();
      auto times = runSession(i % 2 == 0, 1);
      if (!times) return "session " + std::to_string(i + 1) + " at rest: " + error_;
      report.restedSessions.push_back(*times);
      // The machine's load moves over minutes on a shared machine: warm
      // sessions of the same minute are what the rested one is compared with.
      std::vector<SessionTimes> beside;
      for (int j = 0; j < options_.restedWarm; ++j) {
        auto warm = runSession((i + 1 + j) % 2 == 0, 1);
        if (!warm)
          return "warm session " + std::to_string(j + 1) + " after session " + std::to_string(i + 1) +
                 " at rest: " + error_;
        beside.push_back(*warm);
      }
      report.warmBesideRested.push_back(std::move(beside));
    }
    if (options_.rofiRuns > 0) runRofi(options_.rofiRuns, report.rofiMapped, report.rofiNote);
    if (options_.idleSeconds > 0) {
      // Only this thread sleeps: what the process spends meanwhile is the
      // program's.
      keyboard_.pumpUntil([] { return false; }, 2000ms);
      const double process = cpuSeconds(RUSAGE_SELF), own = cpuSeconds(RUSAGE_THREAD);
      std::this_thread::sleep_for(std::chrono::seconds(options_.idleSeconds));
      const double used = (cpuSeconds(RUSAGE_SELF) - process) - (cpuSeconds(RUSAGE_THREAD) - own);
      report.idlePercent = 100.0 * used / options_.idleSeconds;
      keyboard_.pumpUntil([] { return false; }, 100ms);  // what queued up meanwhile
      report.rssIdle = residentKiB();
      report.partsIdle = residentParts();
    }
    if (options_.burstWindows > 0) runBurst(report);
    if (options_.churnSessions > 0) {
      if (options_.flickerHz > 0)
        runChurn(report, "one window mapped and unmapped " + std::to_string(options_.flickerHz) + " times a second",
                 {"--flicker", std::to_string(options_.flickerHz)});
      if (options_.stormWindows > 0)
        runChurn(report, std::to_string(options_.stormWindows) + " windows created and destroyed three times a second",
                 {"--storm", std::to_string(options_.stormWindows), "3"});
    }
    return std::nullopt;
  }

 private:
  // One session: Alt and Tab down, wait for the panel and the complete list,
  // then commit (Alt up) or cancel (Escape), and wait until the panel is gone.
  // The program takes its key grabs shortly after start, so the first session
  // may need more than one press.
  std::optional<SessionTimes> runSession(bool commit, int attempts, std::chrono::milliseconds mapWait = 2000ms,
                                         std::chrono::milliseconds completeWait = 5000ms,
                                         std::optional<std::chrono::milliseconds> hold = std::nullopt) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
      const SessionProbe::Counts before = probe_.counts();
      const auto pressed = Clock::now();
      const double cpuBefore = mainThreadCpuMs();
      const long faultsBefore = pageFaults();
      probe_.expectPress(keyboard_.keycode(Key::tab));
      bool mapped = false;
      std::optional<Clock::time_point> taken;
      {
        PromptObservation prompt(options_.promptObserver);
        keyboard_.press(Key::alt);
        keyboard_.press(Key::tab);
        if (confirmPresses_)
          taken = keyboard_.sendAndConfirm();
        else
          keyboard_.send();
        mapped = keyboard_.pumpUntil([&] { return keyboard_.panelMapped(); }, mapWait);
      }
      if (!mapped && probe_.counts().opened == before.opened) {
        keyboard_.release(Key::tab);
        keyboard_.release(Key::alt);
        keyboard_.send();
        keyboard_.pumpUntil([] { return false; }, 300ms);
        error_ = "no session opened after Alt+Tab";
        continue;
      }
      if (!mapped)
        return failed("the session opened but no panel window was mapped within " +
                      std::to_string(mapWait.count() / 1000) + " s");
      SessionTimes times;
      times.mapCpu = mainThreadCpuMs() - cpuBefore;
      times.panelMapped = milliseconds(*keyboard_.lastPanelMap() - pressed);
      if (pulse_) times.serverSilent = pulse_->longestWaitWithin(pressed, *keyboard_.lastPanelMap());
      if (auto opened = probe_.counts().lastOpened) times.began = milliseconds(*opened - pressed);
      if (taken) times.pressTaken = milliseconds(*taken - pressed);
      if (!keyboard_.pumpUntil([&] { return probe_.counts().completed > before.completed; }, completeWait))
        return failed("the session's window list did not complete within " +
                      std::to_string(completeWait.count() / 1000) + " s");
      times.completeHook = milliseconds(*probe_.counts().lastCompleted - pressed);
      // The work that began the session ends after the map (it maps the
      // panel): its times are in once the list is.
      const SessionProbe::PressHops hops = probe_.hops();
      if (hops.read) {
        times.readerRead = milliseconds(*hops.read - pressed);
        if (serverClock_) times.serverStamp = milliseconds(serverClock_->when(hops.serverTime) - pressed);
      }
      if (hops.taskStart) {
        times.taskStart = milliseconds(*hops.taskStart - pressed);
        times.taskEnd = milliseconds(*hops.taskEnd - pressed);
        times.taskCpu = hops.taskCpuMs;
        times.taskFaults = hops.taskFaults;
      }
      // The pulse's round trip that found the panel mapped was answered by now.
      if (pulse_) {
        if (auto viewable = pulse_->viewableBy(pressed)) times.serverMapped = milliseconds(*viewable - pressed);
        pulse_->watch(keyboard_.lastPanelWindow());
      }
      // A completion that changes nothing on screen needs no paint: the
      // hook's time stands once the main thread has run everything the
      // completed rows' render queued without a paint coming. A later paint
      // is another's (a thumbnail pass's), not the rows'.
      if (keyboard_.pumpUntil(
              [&] {
                const auto now = probe_.counts();
                return now.painted > before.painted || now.settledUnpainted > before.settledUnpainted;
              },
              1000ms) &&
          probe_.counts().painted > before.painted)
        times.complete = milliseconds(*probe_.counts().lastPainted - pressed);
      else
        times.complete = times.completeHook, ++unpainted_;
      // A user reading the panel: its thumbnail passes run on meanwhile.
      if (const auto held = hold.value_or(options_.hold); held.count() > 0)
        keyboard_.pumpUntil([] { return false; }, held);

      keyboard_.release(Key::tab);
      if (!commit) {
        keyboard_.press(Key::escape);
        keyboard_.release(Key::escape);
      }
      keyboard_.release(Key::alt);
      keyboard_.send();
      if (!keyboard_.pumpUntil([&] { return probe_.counts().closed > before.closed && !keyboard_.panelMapped(); },
                               3000ms))
        return failed(commit ? "releasing Alt did not close the session" : "Escape did not close the session");
      times.mainCpu = mainThreadCpuMs() - cpuBefore;
      times.pageFaults = pageFaults() - faultsBefore;
      // The server's clock is read again after the session, never before a
      // press: a round trip then would wake the server ahead of the press.
      if (auto clock = keyboard_.readServerClock()) serverClock_ = clock;
      keyboard_.pumpUntil([] { return false; }, options_.gap);
      return times;
    }
    return std::nullopt;
  }

  // `rofi -show window` started as a user would, timed until its window is
  // mapped (it lists every window before it maps), then ended.
  void runRofi(int runs, std::vector<double>& mappedTimes, std::string& note) {
    const char* candidates[] = {"/usr/bin/rofi", "/usr/local/bin/rofi"};
    std::string program;
    for (const char* c : candidates)
      if (::access(c, X_OK) == 0) program = c;
    if (program.empty()) {
      note = "rofi is not installed";
      return;
    }
    for (int i = 0; i < runs; ++i) {
      SpawnOptions spawn;
      spawn.argv = {program, "-show", "window"};
      PromptObservation prompt(options_.promptObserver);
      const auto started = Clock::now();
      auto rofi = ChildProcess::spawn(spawn);
      if (!rofi) {
        note = "rofi did not start";
        return;
      }
      // Its own window only: under churn other windows are mapped all the
      // time, and any of them would stop the clock early.
      keyboard_.watchMapsOf(rofi->pid());
      const bool mapped = keyboard_.pumpUntil([&] { return keyboard_.peerMapped().has_value(); }, 5000ms);
      if (mapped) mappedTimes.push_back(milliseconds(*keyboard_.peerMapped() - started));
      (void)rofi->terminate(1000ms);
      keyboard_.pumpUntil([] { return false; }, options_.gap);
      if (!mapped) {
        note = "rofi mapped no window within 5 s";
        return;
      }
    }
  }

  // More windows open, a few sessions with them, then they close again.
  void runBurst(BenchReport& report) {
    const int applications = 10;
    const int each = std::max(1, options_.burstWindows / applications);
    rest();  // compared with the program at rest after the burst
    report.rssBeforeBurst = residentKiB();
    report.partsBeforeBurst = residentParts() + "; heap " + heapParts();
    report.privateBeforeBurst = privateMemory();
    if (options_.mappings) report.mappingsBeforeBurst = residentByMapping();
    if (auto added = display_.addClients(applications, each); !added) {
      report.burstNote = added.error();
      return;
    }
    keyboard_.settle(1000ms, 60000ms);  // the program takes the new windows in
    for (int i = 0; i < options_.burstSessions; ++i) {
      auto times = runSession(i % 2 == 0, 1, 10000ms);
      if (!times) {
        report.burstNote = "session with the added windows: " + error_;
        return;
      }
      report.burstSessions.push_back(*times);
    }
    report.rssWithBurst = residentKiB();
    report.partsWithBurst = residentParts() + "; heap " + heapParts();
    report.privateWithBurst = privateMemory();
    if (auto removed = display_.removeAddedClients(); !removed) {
      report.burstNote = removed.error();
      return;
    }
    keyboard_.settle(1000ms, 60000ms);
    // Idle a while with no session: what the program gives back by itself.
    keyboard_.pumpUntil([] { return false; }, 3000ms);
    report.rssClosedIdle = residentKiB();
    report.partsClosedIdle = residentParts() + "; heap " + heapParts();
    report.privateClosedIdle = privateMemory();
    for (int i = 0; i < options_.burstSessions; ++i)
      if (!runSession(i % 2 == 0, 1, 10000ms)) {
        report.burstNote = "session after the added windows closed: " + error_;
        return;
      }
    keyboard_.pumpUntil([] { return false; }, 2000ms);
    report.rssAfterBurst = residentKiB();
    report.partsAfterBurst = residentParts() + "; heap " + heapParts();
    report.privateAfterBurst = privateMemory();
    rest();
    report.rssAfterBurstIdle = residentKiB();
    report.partsAfterBurstIdle = residentParts() + "; heap " + heapParts();
    report.privateAfterBurstIdle = privateMemory();
    report.heldAfterBurstIdle = heldPreviews_();
    if (options_.mappings) report.mappingsAfterBurstIdle = residentByMapping();
  }

  // Sessions while the churn client runs with `arguments`, and rofi beside
  // them. The client's own maps do not count as rofi's.
  void runChurn(BenchReport& report, const std::string& name, const std::vector<std::string>& arguments) {
    BenchReport::ChurnPhase& phase = report.churn.emplace_back();
    phase.name = name;
    SpawnOptions spawn;
    spawn.argv = {VELKOR_BENCH_CHURN_CLIENT};
    spawn.argv.insert(spawn.argv.end(), arguments.begin(), arguments.end());
    spawn.environment = xharness::withDisplay(display_.name());
    auto client = ChildProcess::spawn(spawn);
    if (!client) {
      phase.note = "the churn client did not start";
      return;
    }
    std::string said;
    const auto deadline = Clock::now() + 10s;
    while (said.find("ready") == std::string::npos && Clock::now() < deadline) {
      auto chunk = client->readSome(ChildProcess::Stream::standardOutput, 256, 100ms);
      if (!chunk) break;
      said += *chunk;
      keyboard_.pumpUntil([] { return false; }, 10ms);
    }
    if (said.find("ready") == std::string::npos) {
      phase.note = "the churn client did not map its windows";
      (void)client->kill();
      return;
    }
    // The program has been taking the churn in for a while when the user
    // presses Alt+Tab.
    keyboard_.pumpUntil([] { return false; }, 2000ms);
    confirmPresses_ = true;
    ServerPulse pulse(display_.name());
    pulse_ = &pulse;
    for (int i = 0; i < options_.churnSessions; ++i) {
      auto times = runSession(i % 2 == 0, 1, 30000ms, 30000ms);
      if (!times) {
        phase.note = "session " + std::to_string(i + 1) + ": " + error_;
        break;
      }
      phase.sessions.push_back(*times);
    }
    confirmPresses_ = false;
    phase.serverStalls = pulse.stalls(20);
    pulse_ = nullptr;
    phase.load = loadAverage();
    if (phase.note.empty() && options_.rofiRuns > 0) {
      std::string rofiNote;
      runRofi(std::min(options_.rofiRuns, 5), phase.rofiMapped, rofiNote);
    }
    (void)client->kill();
    keyboard_.settle(1000ms, 30000ms);
  }

  // A user's keyboard is already the one in use when they first press
  // Alt+Tab. The first key typed through XTest makes the server's core
  // keyboard the XTest device, and every client (the program among them)
  // reads the keymap again: a Shift typed now lets that happen before the
  // first session rather than during it.
  void takeKeyboard() {
    keyboard_.press(Key::shift);
    keyboard_.release(Key::shift);
    keyboard_.send();
  }

  // Longer than the program waits after the last session before it lets go
  // of the window captures' buffers.
  void rest() {
    keyboard_.pumpUntil([] { return false; }, 6000ms);
  }

  // The program's other threads may allocate while the walk reads the heap:
  // a walk that found nonsense is tried again.
  static HeapPageTable walkHeap(const HeapPageTable* before) {
    HeapPageTable table;
    for (int attempt = 0; attempt < 5 && !table.walked; ++attempt) table = heapPageTable(before);
    return table;
  }

  std::optional<SessionTimes> failed(std::string why) {
    error_ = std::move(why);
    keyboard_.release(Key::tab);
    keyboard_.release(Key::alt);
    keyboard_.send();
    return std::nullopt;
  }

  KeyboardDriver& keyboard_;
  SessionProbe& probe_;
  BenchDisplay& display_;
  const BenchOptions& options_;
  std::function<BenchReport::HeldPreviews()> heldPreviews_;
  std::string error_;
  int unpainted_ = 0;  // completions after which no paint came
  // Under churn: when the server took each press is noted too (the window
  // manager's server grabs hold the bench's typed keys, not a keyboard's).
  bool confirmPresses_ = false;
  ServerPulse* pulse_ = nullptr;  // under churn: how promptly the server answers anyone
  std::optional<KeyboardDriver::ServerClock> serverClock_;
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

// What is the program's own: its anonymous pages, and its share of all it
// maps (the toolkit's libraries are shared with other programs, so the full
// Pss is information, not held to a goal).
constexpr const char* restGoal = "RssAnon and Pss anon + shmem at most 12";

void printPrivateMemoryHeader() {
  std::printf("  private memory (MB)                        RssAnon      Pss  Pss anon  Pss file Pss shmem   goal\n");
}

void printPrivateMemoryRow(const char* label, const PrivateMemory& m, const char* goal) {
  auto mb = [](long kib) { return double(kib) / 1024.0; };
  std::printf("    %-40s %8.1f %8.1f %8.1f %8.1f %8.1f   %s\n", label, mb(m.rssAnon), mb(m.pss), mb(m.pssAnon),
              mb(m.pssFile), mb(m.pssShmem), goal);
}

void printRow(const std::string& label, const std::vector<double>& values, std::optional<double> goal) {
  const Summary s = summarize(values);
  std::printf("  %-34s %8.2f %8.2f %8.2f %8.2f", label.c_str(), s.median, s.p90, s.min, s.max);
  if (!goal) {
    std::printf("\n");
    return;
  }
  const int within = int(std::count_if(values.begin(), values.end(), [&](double v) { return v <= *goal; }));
  std::printf("   %6.1f  %3d/%zu\n", *goal, within, values.size());
}

// What the main thread spends from the list's completion to the painted rows,
// per warm session: the rows' layout, widgets and paint.
std::vector<double> hookToPaint(const std::vector<SessionTimes>& sessions) {
  std::vector<double> out;
  for (size_t i = 1; i < sessions.size(); ++i) out.push_back(sessions[i].complete - sessions[i].completeHook);
  return out;
}

// Under churn the bench's typed press waits in the server while the window
// manager holds it grabbed (taking the new windows in); a keyboard's press
// would not. The same sessions timed from when the server took the press.
void printChurnFromPressTaken(const BenchReport::ChurnPhase& phase) {
  std::vector<double> taken, mapped, done;
  for (const SessionTimes& t : phase.sessions) {
    if (!t.pressTaken) return;
    taken.push_back(*t.pressTaken);
    mapped.push_back(t.panelMapped - *t.pressTaken);
    done.push_back(t.complete - *t.pressTaken);
  }
  if (taken.empty()) return;
  printRow("press taken by the server", taken, std::nullopt);
  printRow("panel mapped, from press taken", mapped, 50);
  printRow("session complete, from press taken", done, 250);
}

// A column of milliseconds, "-" where the figure was not seen.
std::string msCell(std::optional<double> v) {
  char text[16];
  if (v)
    std::snprintf(text, sizeof text, "%8.2f", *v);
  else
    std::snprintf(text, sizeof text, "%8s", "-");
  return std::string(text);
}

// Where a session under churn spent its time before the panel was mapped:
// the phase's medians, then each session whose panel came later than the
// goal (or the slowest one when none did), hop by hop. "-" where a hop was
// not seen.
void printChurnHops(const BenchReport::ChurnPhase& phase) {
  if (phase.sessions.empty()) return;
  auto row = [&](const std::string& label, const SessionTimes& t) {
    std::printf("  %-34s %s %s %s %s %8.2f %s %s %8.2f %8.2f %s\n", label.c_str(), msCell(t.pressTaken).c_str(),
                msCell(t.serverStamp).c_str(), msCell(t.readerRead).c_str(), msCell(t.taskStart).c_str(), t.began,
                msCell(t.taskEnd).c_str(), msCell(t.serverMapped).c_str(), t.panelMapped, t.taskCpu,
                msCell(t.serverSilent).c_str());
  };
  auto median = [&](auto field) {
    std::vector<double> out;
    for (const SessionTimes& t : phase.sessions)
      if (auto v = field(t)) out.push_back(*v);
    return out.empty() ? std::optional<double>() : std::optional<double>(summarize(out).median);
  };
  SessionTimes medians;
  medians.pressTaken = median([](const SessionTimes& t) { return t.pressTaken; });
  medians.serverStamp = median([](const SessionTimes& t) { return t.serverStamp; });
  medians.readerRead = median([](const SessionTimes& t) { return t.readerRead; });
  medians.taskStart = median([](const SessionTimes& t) { return t.taskStart; });
  medians.began = *median([](const SessionTimes& t) { return std::optional<double>(t.began); });
  medians.taskEnd = median([](const SessionTimes& t) { return t.taskEnd; });
  medians.panelMapped = *median([](const SessionTimes& t) { return std::optional<double>(t.panelMapped); });
  medians.taskCpu = *median([](const SessionTimes& t) { return std::optional<double>(t.taskCpu); });
  medians.serverSilent = median([](const SessionTimes& t) { return t.serverSilent; });
  medians.serverMapped = median([](const SessionTimes& t) { return t.serverMapped; });
  std::printf("  %-34s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "the press's hops (ms from the press)", "taken",
              "server", "read", "task", "begun", "task end", "X mapped", "seen", "task CPU", "silent");
  row("median", medians);
  size_t slowest = 0;
  bool late = false;
  for (size_t i = 0; i < phase.sessions.size(); ++i) {
    if (phase.sessions[i].panelMapped > phase.sessions[slowest].panelMapped) slowest = i;
    if (phase.sessions[i].panelMapped > 50) late = true, row("session " + std::to_string(i + 1), phase.sessions[i]);
  }
  if (!late) row("slowest, session " + std::to_string(slowest + 1), phase.sessions[slowest]);
  std::printf(
      "  (taken: the server answered the bench's round trip after the press; server: the press's time stamp on the "
      "bench's clock; read: the program's X reader read it; task: the main thread began the work in which the "
      "session began; X mapped: the server had mapped the panel by then, within a round trip; seen: the bench read "
      "the map's notice; silent: the longest the server took meanwhile to "
      "answer a round trip of a client of the bench's own)\n");
  const ServerPulse::Stalls& stalls = phase.serverStalls;
  std::printf(
      "  the server answered %d round trips of a client of the bench's own later than 20 ms (%.1f %% of the "
      "phase; the longest %.1f ms)\n",
      stalls.count, 100 * stalls.share, stalls.longestMs);
}

// Where a session begun at rest spends its time, each beside the warm
// sessions' median of the same step.
void printRestedSteps(const BenchReport& report) {
  auto warm = [&](double SessionTimes::*field) {
    std::vector<double> out;
    for (size_t i = 1; i < report.sessions.size(); ++i) out.push_back(report.sessions[i].*field);
    return summarize(out).median;
  };
  std::printf("  %-34s %8s %8s %8s %8s %8s %8s %8s\n", "steps from the press (ms)", "begun", "mapped", "list",
              "painted", "main CPU", "to map", "faults");
  auto row = [](const std::string& label, double began, double mapped, double list, double painted, double cpu,
                double mapCpu, double faults) {
    std::printf("  %-34s %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.0f\n", label.c_str(), began, mapped, list, painted, cpu,
                mapCpu, faults);
  };
  std::vector<double> warmFaults;
  for (size_t i = 1; i < report.sessions.size(); ++i) warmFaults.push_back(double(report.sessions[i].pageFaults));
  row("warm median", warm(&SessionTimes::began), warm(&SessionTimes::panelMapped), warm(&SessionTimes::completeHook),
      warm(&SessionTimes::complete), warm(&SessionTimes::mainCpu), warm(&SessionTimes::mapCpu),
      summarize(warmFaults).median);
  for (size_t i = 0; i < report.restedSessions.size(); ++i) {
    const SessionTimes& t = report.restedSessions[i];
    row("at rest " + std::to_string(i + 1), t.began, t.panelMapped, t.completeHook, t.complete, t.mainCpu, t.mapCpu,
        double(t.pageFaults));
  }
}

// The Tab press's way to the session, hop by hop: each rested session beside
// the warm sessions' medians. "-" where a hop was not seen. The bench hears of
// the reader's read after the program's own handler posted the press, so a
// reader preempted right then shows a read later than the task.
void printRestedHops(const BenchReport& report) {
  auto median = [&](std::optional<double> SessionTimes::*field) {
    std::vector<double> out;
    for (size_t i = 1; i < report.sessions.size(); ++i)
      if (auto v = report.sessions[i].*field) out.push_back(*v);
    return out.empty() ? std::optional<double>() : std::optional<double>(summarize(out).median);
  };
  auto warmOf = [&](auto SessionTimes::*field) {
    std::vector<double> out;
    for (size_t i = 1; i < report.sessions.size(); ++i) out.push_back(double(report.sessions[i].*field));
    return summarize(out).median;
  };
  std::printf("\n  %-34s %8s %8s %8s %8s %8s %8s %8s\n", "the press's hops (ms from the press)", "server", "read",
              "task", "begun", "task end", "task CPU", "faults");
  auto row = [&](const std::string& label, std::optional<double> server, std::optional<double> read,
                 std::optional<double> task, double began, std::optional<double> taskEnd, double cpu, double faults) {
    std::printf("  %-34s %s %s %s %8.2f %s %8.2f %8.0f\n", label.c_str(), msCell(server).c_str(), msCell(read).c_str(),
                msCell(task).c_str(), began, msCell(taskEnd).c_str(), cpu, faults);
  };
  row("warm median", median(&SessionTimes::serverStamp), median(&SessionTimes::readerRead),
      median(&SessionTimes::taskStart), warmOf(&SessionTimes::began), median(&SessionTimes::taskEnd),
      warmOf(&SessionTimes::taskCpu), warmOf(&SessionTimes::taskFaults));
  for (size_t i = 0; i < report.restedSessions.size(); ++i) {
    const SessionTimes& t = report.restedSessions[i];
    row("at rest " + std::to_string(i + 1), t.serverStamp, t.readerRead, t.taskStart, t.began, t.taskEnd, t.taskCpu,
        double(t.taskFaults));
  }
  std::printf(
      "  (server: the press's time stamp on the bench's clock, within 1 ms; read: the program's X reader read it; "
      "task: the main thread began the work in which the session began)\n");
}

// Each rested session beside the warm sessions run right after it, under
// the same load: the pair's ratio, and the ratio of the medians.
void printRestedBesideWarm(const BenchReport& report) {
  std::vector<double> warmAll, rested, ratios;
  for (size_t i = 0; i < report.restedSessions.size() && i < report.warmBesideRested.size(); ++i) {
    if (report.warmBesideRested[i].empty()) continue;
    std::vector<double> warm;
    for (const SessionTimes& t : report.warmBesideRested[i]) warm.push_back(t.complete);
    warmAll.insert(warmAll.end(), warm.begin(), warm.end());
    rested.push_back(report.restedSessions[i].complete);
    ratios.push_back(report.restedSessions[i].complete / summarize(warm).median);
  }
  if (rested.empty()) return;
  std::printf("\n  each rested session beside the %zu warm sessions right after it (the same minute's load):\n",
              report.warmBesideRested.front().size());
  std::printf("  %-34s %8s %8s %8s %8s   %6s  %s\n", "", "median", "p90", "min", "max", "goal", "within");
  printRow("session complete, warm beside", warmAll, std::nullopt);
  printRow("at rest / its warm median", ratios, 1.5);
  std::printf("  at rest / warm beside, session complete medians: %.2f / %.2f = %.2f (goal at most 1.5)\n",
              summarize(rested).median, summarize(warmAll).median,
              summarize(rested).median / summarize(warmAll).median);
  // The same from the server's time stamp of the press: what is left once
  // the server's own wake-up is taken out (its stamp comes before the
  // program can know of the press).
  std::vector<double> restedAfterStamp, warmAfterStamp;
  for (size_t i = 0; i < report.restedSessions.size() && i < report.warmBesideRested.size(); ++i) {
    const SessionTimes& t = report.restedSessions[i];
    if (report.warmBesideRested[i].empty() || !t.serverStamp) continue;
    restedAfterStamp.push_back(t.complete - *t.serverStamp);
    for (const SessionTimes& w : report.warmBesideRested[i])
      if (w.serverStamp) warmAfterStamp.push_back(w.complete - *w.serverStamp);
  }
  if (restedAfterStamp.empty() || warmAfterStamp.empty()) return;
  std::printf(
      "  the same from the server's stamp of the press (its wake-up taken out): %.2f / %.2f = %.2f "
      "(at rest %.2f-%.2f)\n",
      summarize(restedAfterStamp).median, summarize(warmAfterStamp).median,
      summarize(restedAfterStamp).median / summarize(warmAfterStamp).median, summarize(restedAfterStamp).min,
      summarize(restedAfterStamp).max);
}

void printAddedLoad(const BenchReport& report) {
  if (report.addedLoad == 0) {
    std::printf("Added load: none (--load 0)\n");
    return;
  }
  std::printf(
      "Added load: %d busy processes (--load %d) in a session of their own, from before the first session to "
      "the end; load average %s at the first session\n",
      report.addedLoad, report.addedLoad, report.loadWithAdded.c_str());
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
  if (options.looked > 0 || options.hold.count() > 0)
    std::printf(
        "Held open once complete: %s%s\n",
        options.hold.count() > 0 ? ("every session " + std::to_string(options.hold.count()) + " ms").c_str() : "",
        options.looked > 0 ? (std::string(options.hold.count() > 0 ? "; " : "") + std::to_string(options.looked) +
                              " more after them, before the rest, 1 s each (thumbnails in; not in the session "
                              "figures)")
                                 .c_str()
                           : "");
  std::printf("Load average: %s before, %s after\n", report.loadBefore.c_str(), report.loadAfter.c_str());
  printAddedLoad(report);
  std::printf("Panel window: %s\n", report.panelMapKind.c_str());
  std::printf("Observing thread: %s\n\n", report.observer.c_str());
  std::printf("  %-34s %8s %8s %8s %8s   %6s  %s\n", "from the Alt+Tab press (ms)", "median", "p90", "min", "max",
              "goal", "within");
  const std::string warm = "sessions 2-" + std::to_string(measuredEnd);
  printRow("panel mapped, " + warm, column(1, measuredEnd, &SessionTimes::panelMapped), 8);
  printRow("session complete, " + warm, column(1, measuredEnd, &SessionTimes::complete), 16.7);
  if (report.sessions.size() > measuredEnd) {
    const std::string all = "sessions 2-" + std::to_string(report.sessions.size());
    printRow("panel mapped, " + all, column(1, report.sessions.size(), &SessionTimes::panelMapped), 8);
    printRow("session complete, " + all, column(1, report.sessions.size(), &SessionTimes::complete), 16.7);
  }
  printRow("completion hook (before its paint)", column(1, report.sessions.size(), &SessionTimes::completeHook),
           std::nullopt);
  printRow("completion hook to its paint", hookToPaint(report.sessions), std::nullopt);
  if (report.unpaintedSessions > 0)
    std::printf("  (%d completions changed nothing on screen: their hook's time is their complete time)\n",
                report.unpaintedSessions);
  printRow("main thread CPU per session, sessions 2-" + std::to_string(report.sessions.size()),
           column(1, report.sessions.size(), &SessionTimes::mainCpu), std::nullopt);
  printRow("main thread CPU, press to map seen", column(1, report.sessions.size(), &SessionTimes::mapCpu),
           std::nullopt);
  std::printf("  first session (cold): panel mapped %.2f ms, complete %.2f ms\n\n", report.sessions[0].panelMapped,
              report.sessions[0].complete);
  auto mb = [](long kib) { return double(kib) / 1024.0; };
  std::printf(
      "  resident memory (MB): start %.1f, at rest after start %.1f, after session 1 %.1f, after %zu %.1f, after %zu "
      "%.1f\n",
      mb(report.rssStart), mb(report.rssStartRested), mb(report.rssAfterFirst), measuredEnd,
      mb(report.rssAfterMeasured), report.sessions.size(), mb(report.rssEnd));
  std::printf("  resident parts (MB): at rest after start %s; after %zu sessions %s\n", report.partsStart.c_str(),
              report.sessions.size(), report.partsEnd.c_str());
  // Resident memory counts the shared libraries' file pages too: the goals
  // count private memory (the table below).
  std::printf("  growth from session 2 to %zu: %.1f MB; after %zu: %.1f MB resident, file-backed pages included",
              report.sessions.size(), mb(report.rssEnd - report.rssAfterSecond), report.sessions.size(),
              mb(report.rssEnd));
  if (report.sessions.size() > measuredEnd)
    std::printf("; from session %zu to the end: %.1f MB", measuredEnd, mb(report.rssEnd - report.rssAfterMeasured));
  std::printf("\n");
  std::printf("  at rest, 6 s after session %zu: %.1f MB (%s)\n", report.sessions.size(), mb(report.rssRested),
              report.partsRested.c_str());
  {
    auto row = printPrivateMemoryRow;
    std::printf("\n");
    printPrivateMemoryHeader();
    row("at rest after start", report.privateStartRested, "");
    row("after session 2", report.privateAfterSecond, "");
    row(("after session " + std::to_string(report.sessions.size())).c_str(), report.privateEnd, "");
    row(("at rest, 6 s after session " + std::to_string(report.sessions.size())).c_str(), report.privateRested,
        restGoal);
    if (!report.restedSessions.empty())
      row(("at rest, " + std::to_string(options.restSeconds) + " s without input").c_str(), report.privateLongRest,
          restGoal);
    auto growth = [&](const PrivateMemory& from, const PrivateMemory& to) {
      return std::make_pair(mb(to.rssAnon - from.rssAnon),
                            mb((to.pssAnon + to.pssShmem) - (from.pssAnon + from.pssShmem)));
    };
    const auto [sessionsAnon, sessionsPss] = growth(report.privateAfterSecond, report.privateEnd);
    const auto [restAnon, restPss] = growth(report.privateStartRested, report.privateRested);
    std::printf("    growth from session 2 to %zu: RssAnon %+.2f, Pss anon + shmem %+.2f (goal at most 1)\n",
                report.sessions.size(), sessionsAnon, sessionsPss);
    std::printf(
        "    growth at rest, before the first session to after the last: RssAnon %+.2f, "
        "Pss anon + shmem %+.2f; without the remembered last previews' pixels (they age out after 300 s): "
        "RssAnon %+.2f (goal at most 1)\n",
        restAnon, restPss, restAnon - mb(long(report.heldRested.bytes / 1024)));
    std::printf(
        "    thumbnails at rest after the sessions: %zu remembered last previews (%.2f MB of pixels), %zu live; "
        "%.2f MB of pixels in all\n",
        report.heldRested.images, mb(long(report.heldRested.bytes / 1024)), report.heldRested.liveImages,
        mb(long(report.heldRested.distinctBytes / 1024)));
    const PrivateMemory &start = report.privateStartRested, &rested = report.privateRested;
    std::printf(
        "    allocator at rest: in use %.2f, free %.2f after start; in use %.2f, free %.2f after the sessions; "
        "threads %d, then %d\n",
        mb(start.heapInUse), mb(start.heapFree), mb(rested.heapInUse), mb(rested.heapFree), start.threads,
        rested.threads);
    std::string names;
    for (const auto& [name, count] : rested.threadNames)
      if (int was = start.threadNames.contains(name) ? start.threadNames.at(name) : 0; count != was)
        names += (names.empty() ? " " : ", ") + name + " " + std::to_string(was) + " -> " + std::to_string(count);
    for (const auto& [name, count] : start.threadNames)
      if (!rested.threadNames.contains(name))
        names += (names.empty() ? " " : ", ") + name + " " + std::to_string(count) + " -> 0";
    std::printf("    threads whose number changed at rest:%s\n", names.empty() ? " none" : names.c_str());
    std::printf("    anonymous kB per mapping at rest, after start -> after the sessions:\n");
    ResidentMap kinds = report.anonymousStartRested;
    for (const auto& [name, kib] : report.anonymousRested) kinds.try_emplace(name, 0);
    for (const auto& [name, was] : kinds) {
      const long now = report.anonymousRested.contains(name) ? report.anonymousRested.at(name) : 0;
      const long before = report.anonymousStartRested.contains(name) ? report.anonymousStartRested.at(name) : 0;
      if (now != 0 || before != 0)
        std::printf("      %-34s %7ld -> %7ld (%+ld)\n", name.c_str(), before, now, now - before);
    }
    std::string steps;
    for (const auto& [session, kib] : report.heapSteps)
      steps += (steps.empty() ? " " : ", ") + std::to_string(session) + " (" + std::to_string(kib) + " kB)";
    std::printf("    sessions after which the allocator's live blocks grew by more than 1 MB:%s\n",
                steps.empty() ? " none" : steps.c_str());
    if (options.heapPages) {
      printHeapPageTable("at rest after start", report.heapStartRested);
      printHeapPageTable(("at rest after session " + std::to_string(report.sessions.size())).c_str(),
                         report.heapRested);
    }
  }
  if (!report.restedSessions.empty()) {
    std::vector<double> mapped, done;
    for (const SessionTimes& t : report.restedSessions) {
      mapped.push_back(t.panelMapped);
      done.push_back(t.complete);
    }
    const double warmMedian = summarize(column(1, report.sessions.size(), &SessionTimes::complete)).median;
    std::printf(
        "\n  %zu sessions each begun after %d s without input (load %s as the last began; "
        "%s as the warm ones ended):\n",
        report.restedSessions.size(), options.restSeconds, report.loadRested.c_str(), report.loadWarm.c_str());
    std::printf("  %-34s %8s %8s %8s %8s   %6s  %s\n", "from the Alt+Tab press (ms)", "median", "p90", "min", "max",
                "goal", "within");
    printRow("panel mapped, at rest", mapped, 8);
    printRow("session complete, at rest", done, 30);
    std::printf("  at rest / warm, session complete medians: %.2f / %.2f = %.2f (goal at most 1.5)\n",
                summarize(done).median, warmMedian, summarize(done).median / warmMedian);
    printRestedSteps(report);
    printRestedHops(report);
    printRestedBesideWarm(report);
  }
  if (options.mappings) {
    printMappingGrowth("start to session 2", report.mappingsStart, report.mappingsAfterSecond);
    printMappingGrowth("session 2 to the end", report.mappingsAfterSecond, report.mappingsEnd);
    printMappingGrowth("at the end", {}, report.mappingsEnd);
  }

  const Summary complete = summarize(column(1, report.sessions.size(), &SessionTimes::complete));
  if (!report.rofiMapped.empty()) {
    const Summary rofi = summarize(report.rofiMapped);
    std::printf("\n  rofi -show window, start -> window mapped (%zu runs): median %.2f ms, p90 %.2f ms\n",
                report.rofiMapped.size(), rofi.median, rofi.p90);
    std::printf("  our session complete / rofi mapped (medians): %.2f (goal at most 0.3)\n",
                complete.median / rofi.median);
  } else if (!report.rofiNote.empty()) {
    std::printf("\n  rofi: %s\n", report.rofiNote.c_str());
  }
  if (report.idlePercent) {
    std::printf("\n  idle CPU over %d s, no input: %.3f %% (goal at most 0.1 %%)\n", options.idleSeconds,
                *report.idlePercent);
    std::printf("  resident memory at its end: %.1f MB (%s)\n", mb(report.rssIdle), report.partsIdle.c_str());
  }
  if (!report.burstNote.empty()) {
    std::printf("\n  burst of %d windows: %s\n", options.burstWindows, report.burstNote.c_str());
  } else if (report.rssAfterBurst > 0) {
    std::printf("\n  %d more windows opened, then closed (%d sessions each time):\n", options.burstWindows,
                options.burstSessions);
    // Before and after both at rest: the idle program's buffers gone.
    std::printf("    resident memory at rest (MB): before %.1f, after they closed %.1f; back within %.1f MB (goal 2)\n",
                mb(report.rssBeforeBurst), mb(report.rssAfterBurstIdle),
                mb(report.rssAfterBurstIdle - report.rssBeforeBurst));
    std::printf(
        "    resident with them: %.1f MB; once they closed, idle 3 s before any session: %.1f MB (%+.1f MB); "
        "2 s after the last of those sessions: %.1f MB (%+.1f MB)\n",
        mb(report.rssWithBurst), mb(report.rssClosedIdle), mb(report.rssClosedIdle - report.rssBeforeBurst),
        mb(report.rssAfterBurst), mb(report.rssAfterBurst - report.rssBeforeBurst));
    std::printf(
        "    parts (MB): before %s\n                with them %s\n                closed, idle %s\n"
        "                after %s\n                after, at rest %s\n",
        report.partsBeforeBurst.c_str(), report.partsWithBurst.c_str(), report.partsClosedIdle.c_str(),
        report.partsAfterBurst.c_str(), report.partsAfterBurstIdle.c_str());
    printPrivateMemoryHeader();
    printPrivateMemoryRow("at rest before they opened", report.privateBeforeBurst, restGoal);
    printPrivateMemoryRow("with them, after their sessions", report.privateWithBurst, "");
    printPrivateMemoryRow("they closed, idle 3 s before any session", report.privateClosedIdle, "");
    printPrivateMemoryRow("2 s after the sessions once they closed", report.privateAfterBurst, "");
    printPrivateMemoryRow("at rest after they closed", report.privateAfterBurstIdle, restGoal);
    std::printf(
        "    thumbnails at rest after they closed: %zu remembered (%.2f MB of pixels), %zu live; %.2f MB in all\n",
        report.heldAfterBurstIdle.images, double(report.heldAfterBurstIdle.bytes) / (1024.0 * 1024.0),
        report.heldAfterBurstIdle.liveImages, double(report.heldAfterBurstIdle.distinctBytes) / (1024.0 * 1024.0));
    {
      const PrivateMemory &from = report.privateBeforeBurst, &to = report.privateAfterBurstIdle;
      std::printf(
          "    growth at rest, before they opened to after they closed: RssAnon %+.2f, Pss anon + shmem %+.2f\n",
          mb(to.rssAnon - from.rssAnon), mb((to.pssAnon + to.pssShmem) - (from.pssAnon + from.pssShmem)));
    }
    if (options.mappings)
      printMappingGrowth("before the burst to after it, both at rest", report.mappingsBeforeBurst,
                         report.mappingsAfterBurstIdle);
    std::vector<double> mapped, done, mainCpu, mapCpu;
    for (size_t i = 1; i < report.burstSessions.size(); ++i) {
      mapped.push_back(report.burstSessions[i].panelMapped);
      done.push_back(report.burstSessions[i].complete);
      mainCpu.push_back(report.burstSessions[i].mainCpu);
      mapCpu.push_back(report.burstSessions[i].mapCpu);
    }
    if (!done.empty())
      std::printf(
          "    with them (%d windows): panel mapped median %.2f ms, session complete median %.2f ms (first %.2f ms)\n",
          options.applications * options.windowsPerApplication + options.burstWindows, summarize(mapped).median,
          summarize(done).median, report.burstSessions[0].complete);
    if (!done.empty())
      std::printf("    with them: main thread CPU per session median %.2f ms, press to map seen median %.2f ms\n",
                  summarize(mainCpu).median, summarize(mapCpu).median);
    if (!report.burstSessions.empty()) {
      const SessionTimes& first = report.burstSessions[0];
      std::printf(
          "    the first with them: begun on the main thread %.2f ms, panel mapped %.2f ms, list complete %.2f ms, "
          "complete %.2f ms; main thread CPU %.2f ms, %.2f ms of it before the map was seen; %ld page faults\n",
          first.began, first.panelMapped, first.completeHook, first.complete, first.mainCpu, first.mapCpu,
          first.pageFaults);
    }
  }
  for (const BenchReport::ChurnPhase& phase : report.churn) {
    std::printf("\n  under churn, %s (load %s):\n", phase.name.c_str(), phase.load.c_str());
    if (!phase.sessions.empty()) {
      std::vector<double> mapped, done, mainCpu, began;
      for (const SessionTimes& t : phase.sessions) {
        began.push_back(t.began);
        mapped.push_back(t.panelMapped);
        done.push_back(t.complete);
        mainCpu.push_back(t.mainCpu);
      }
      std::printf("  %-34s %8s %8s %8s %8s   %6s  %s\n", "from the Alt+Tab press (ms)", "median", "p90", "min", "max",
                  "goal", "within");
      printRow("session begun on the main thread", began, std::nullopt);
      printRow("panel mapped", mapped, 50);
      printRow("session complete", done, 250);
      printRow("main thread CPU per session", mainCpu, std::nullopt);
      printChurnFromPressTaken(phase);
      printChurnHops(phase);
    }
    if (!phase.rofiMapped.empty()) {
      const Summary rofi = summarize(phase.rofiMapped);
      std::printf("  rofi -show window, start -> window mapped (%zu runs): median %.2f ms, max %.2f ms\n",
                  phase.rofiMapped.size(), rofi.median, rofi.max);
    }
    if (!phase.note.empty()) std::printf("  stopped: %s\n", phase.note.c_str());
  }
}

// The run with many windows: every row's time beside its goal, and the
// first session after start (the program started with them open) beside the
// warm ones.
void printManyWindows(const BenchReport& report, const BenchOptions& options) {
  std::vector<double> mapped, done, hook, mainCpu;
  for (size_t i = 1; i < report.sessions.size(); ++i) {
    mapped.push_back(report.sessions[i].panelMapped);
    done.push_back(report.sessions[i].complete);
    hook.push_back(report.sessions[i].completeHook);
    mainCpu.push_back(report.sessions[i].mainCpu);
  }
  const int others = options.applications * options.windowsPerApplication;
  std::printf(
      "\n  with %d windows (%d of one client beside %d), open before the program started (load %s before, "
      "%s after):\n",
      others + options.oneClientWindows, options.oneClientWindows, others, report.loadBefore.c_str(),
      report.loadAfter.c_str());
  printAddedLoad(report);
  std::printf("  %-34s %8s %8s %8s %8s   %6s  %s\n", "from the Alt+Tab press (ms)", "median", "p90", "min", "max",
              "goal", "within");
  const std::string warm = "sessions 2-" + std::to_string(report.sessions.size());
  printRow("panel mapped, " + warm, mapped, std::nullopt);
  printRow("session complete, " + warm, done, 100);
  // The list step alone, as for the sessions on fewer windows.
  printRow("completion hook (before its paint)", hook, std::nullopt);
  printRow("main thread CPU per session", mainCpu, std::nullopt);
  const SessionTimes& first = report.sessions[0];
  const double warmMedian = summarize(done).median;
  std::printf(
      "  first session after start: panel mapped %.2f ms, complete %.2f ms; / warm median %.2f = %.2f "
      "(goal at most 2)\n",
      first.panelMapped, first.complete, warmMedian, first.complete / warmMedian);
  std::printf(
      "    its steps: begun on the main thread %.2f ms, list complete %.2f ms; main thread CPU %.2f ms, "
      "%.2f ms of it before the map was seen\n",
      first.began, first.completeHook, first.mainCpu, first.mapCpu);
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
  if (options.oneClientWindows > 0)
    if (auto added = (*display)->addClients(1, options.oneClientWindows); !added) {
      std::fprintf(stderr, "SwitcherSessionX11Bench: %s\n", added.error().c_str());
      return 1;
    }
  ::setenv("DISPLAY", (*display)->name().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config->c_str(), 1);
  // Its plugin folder too: the user's own plugins play no part.
  ::setenv("XDG_DATA_HOME", (*config / "data").c_str(), 1);

  int status = 1;
  {
    auto app = SwivaneApplication::open({"Swivane"});
    // A session is complete once the panel has drawn its completed rows.
    auto* drawn = app ? dynamic_cast<QtSwitcherPanel*>(app->program().neighbours.panel) : nullptr;
    if (!app) {
      std::fprintf(stderr, "SwitcherSessionX11Bench: the application did not start\n");
    } else if (!drawn) {
      std::fprintf(stderr, "SwitcherSessionX11Bench: the application has no Qt switcher panel\n");
    } else {
      SessionProbe probe;
      RenderSettledMarker settled(probe, *drawn);
      app->switcher()->onActiveChanged.add([&probe](bool active) { probe.activeChanged(active); });
      app->switcher()->onSessionComplete = [&probe, &settled] {
        if (probe.sessionCompleted()) settled.post();
      };
      std::weak_ptr<Switcher> controller = app->switcher();
      drawn->onRowsRendered.add([controller, &probe, &settled] {
        auto switcher = controller.lock();
        if (!switcher) return;
        probe.rowsDrawn(switcher->session().windowsLoaded);
        if (switcher->session().windowsLoaded) settled.post();
      });
      PanelPaintFilter paints(probe);
      qApp->installEventFilter(&paints);
      SessionTaskFilter sessionTasks(probe);
      qApp->installEventFilter(&sessionTasks);
      // The key presses as the program's X reader thread reads them.
      std::shared_ptr<XConnection> connection = app->xConnection();
      std::optional<XConnection::SubscriptionId> keyReads;
      if (connection)
        keyReads = connection->subscribe([&probe](const xcb_generic_event_t& event) {
          if (XConnection::eventType(event) != XCB_KEY_PRESS) return;
          const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
          probe.keyPressRead(press.detail, press.time);
        });

      std::atomic<bool> running{false};
      app->loop().post([&running] { running = true; });
      std::optional<std::string> failure;
      SwivaneApplication* program = app.get();
      std::thread driving([&] {
        BenchOptions run = options;
        if (!run.promptObserver) {
          report.observer = "ordinary scheduling (--prompt 0): its wake-ups count in the times to map";
        } else if (auto refused = PromptObservation::refusal()) {
          run.promptObserver = false;
          report.observer = "ordinary scheduling (" + *refused + "): its wake-ups count in the times to map";
        } else {
          report.observer = "real-time while it waits for a map";
        }
        auto keyboard = KeyboardDriver::open((*display)->name(), ::getpid());
        if (!keyboard) {
          failure = keyboard.error();
        } else if (!(*keyboard)->pumpUntil([&] { return running.load(); }, 10000ms)) {
          failure = "the main loop did not start";
        } else if (auto load = BusyLoad::start(options.load); !load) {
          failure = load.error();
        } else {
          report.addedLoad = load->running();
          // Read on the main thread, which owns the store.
          auto held = [program] {
            auto answer = std::make_shared<std::promise<BenchReport::HeldPreviews>>();
            auto told = answer->get_future();
            program->loop().post([program, answer] {
              BenchReport::HeldPreviews held;
              std::set<const CapturedImage*> distinct;
              auto count = [&](const PreviewImage& image) {
                if (image && distinct.insert(image.get()).second) held.distinctBytes += image->rgba.size();
              };
              if (const auto& previews = program->program().previews) {
                for (const auto& [key, entry] : previews->savedWindowPreviews().entries) {
                  ++held.images;
                  if (entry.image) held.bytes += entry.image->rgba.size();
                  count(entry.image);
                }
                for (const auto& [identity, image] : previews->previews()) ++held.liveImages, count(image);
              }
              answer->set_value(held);
            });
            return told.wait_for(5s) == std::future_status::ready ? told.get() : BenchReport::HeldPreviews{};
          };
          failure = SessionRunner(**keyboard, probe, **display, run, held).run(report);
          load->stop();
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
        if (options.oneClientWindows > 0)
          printManyWindows(report, options);
        else
          printReport(report, options);
        status = 0;
      }
      std::fflush(stdout);
      // The probe's subscriptions go with the application, before the probe.
      app->switcher()->onSessionComplete = nullptr;
      qApp->removeEventFilter(&paints);
      qApp->removeEventFilter(&sessionTasks);
      if (keyReads) connection->unsubscribe(*keyReads);
      connection.reset();
      app.reset();
    }
  }
  (*display)->stop();
  std::error_code ignored;
  std::filesystem::remove_all(*config, ignored);
  return status;
}

// This bench again in a process of its own with many windows open before the
// program starts (a first session after start counts start-up); its lines
// follow ours.
int runManyWindows(const BenchOptions& options) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    std::fprintf(stderr, "SwitcherSessionX11Bench: this program's file is unknown\n");
    return 1;
  }
  std::fflush(stdout);
  auto number = [](auto n) { return std::to_string(n); };
  SpawnOptions spawn;
  spawn.argv = {self.string(),
                "--apps",
                number(options.applications),
                "--windows",
                number(options.windowsPerApplication),
                "--one-client",
                number(options.manyWindows),
                "--sessions",
                "21",
                "--measured",
                "20",
                "--gap",
                number(options.gap.count()),
                "--prompt",
                options.promptObserver ? "1" : "0",
                "--rofi",
                "0",
                "--idle",
                "0",
                "--burst",
                "0",
                "--rested",
                "0",
                "--churn",
                "0",
                "--many",
                "0",
                "--load",
                number(options.load),
                "--hold",
                number(options.hold.count()),
                "--looked",
                number(options.looked)};
  spawn.standardOutput = STDOUT_FILENO;
  spawn.inheritStandardError = true;
  auto child = ChildProcess::spawn(spawn);
  if (!child) {
    std::fprintf(stderr, "SwitcherSessionX11Bench: the run with many windows did not start\n");
    return 1;
  }
  auto ended = child->wait(std::chrono::minutes(10));
  if (!ended || !ended->success()) {
    std::fprintf(stderr, "SwitcherSessionX11Bench: the run with many windows failed\n");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace velkor::bench

int main(int argc, char** argv) {
  velkor::bench::BusyLoad::runIfAsked(argc, argv);
  auto options = velkor::bench::parseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: SwitcherSessionX11Bench [--apps N] [--windows N] [--sessions N] [--measured N] [--gap MS]\n"
                 "                               [--rofi RUNS] [--idle S] [--burst WINDOWS] [--burst-sessions N]\n"
                 "                               [--rested N] [--rest-seconds S] [--rested-warm N]\n"
                 "                               [--mappings 1] [--prompt 0] [--heap-pages 1] [--load N]\n"
                 "                               [--churn N] [--flicker HZ] [--storm WINDOWS] [--many WINDOWS]\n"
                 "                               [--hold MS] [--looked N]\n");
    return 2;
  }
  const int status = velkor::bench::runBench(*options);
  if (status != 0 || options->oneClientWindows > 0 || options->manyWindows == 0) return status;
  return velkor::bench::runManyWindows(*options);
}
