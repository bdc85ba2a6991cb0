// One full window pass over a simulated desktop of 60 applications and 400
// windows: the window-server snapshot and its index, then per application (on
// the enumeration's workers) the window list, focused and main windows,
// remembered windows, recency order and each window's frame, and finally the
// window-cache batches.
//
// BM_FullPass: zero latency, the cost of the readers and the enumeration itself.
// BM_PassWithRealLatency/<workers>: every Accessibility request really sleeps
// 2 ms (the simulated desktop's latency is virtual, so a wrapper adds real
// latency here); BM_WorkerSpeedup reports the 4-worker to 1-worker time ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "foundation/Clock.h"
#include "model/AXWindowEnumeration.h"
#include "model/AccessibleWindowReaders.h"
#include "model/ProcessIdentityResolver.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "model/WindowEnumerationGate.h"
#include "model/WindowRecency.h"
#include "platform/sim/SimDesktop.h"

namespace velkor {
namespace {

// Application i gets pid 1000 + i and window w goes to application w % 60, so the first 40
// applications own seven windows and the other 20 own six. The fixture also relies on window ids
// running from 1 to this window count.
constexpr int applicationCount = 60;
constexpr int windowCount = 400;
constexpr std::chrono::microseconds realLatency = std::chrono::milliseconds(2);

// Wraps an element so that every request to it costs real time.
class SlowElement final : public AXElement {
 public:
  SlowElement(AXElementRef inner, std::chrono::microseconds delay) : inner_(std::move(inner)), delay_(delay) {}
  const AXElementRef& inner() const { return inner_; }

  // Recurses through arrays, so a window list comes back as an array of slow elements and each
  // later request to one of them costs the delay too. Wrapping itself doesn't sleep, and values
  // that are neither element nor array pass through as they are.
  static AXValue wrap(const AXValue& value, std::chrono::microseconds delay) {
    if (auto element = value.element()) return AXValue(AXElementRef(std::make_shared<SlowElement>(element, delay)));
    if (auto array = value.array()) {
      LooseArray wrapped;
      wrapped.reserve(array->size());
      for (const auto& item : *array) wrapped.push_back(wrap(item, delay));
      return AXValue(std::move(wrapped));
    }
    return value;
  }
  // Returns the argument itself when it is not a slow element, so wrapped and bare elements can be
  // mixed in comparisons.
  static const AXElement& unwrap(const AXElement& element) {
    auto slow = dynamic_cast<const SlowElement*>(&element);
    return slow ? *slow->inner_ : element;
  }

  Result<int32_t, AXError> pid() const override {
    pause();
    return inner_->pid();
  }
  // Compares the wrapped elements, so two wrappers made separately around equal elements are
  // equal. The hash below also comes from the inner element and has to stay consistent with this.
  // Neither sleeps, as comparing is not counted as a request.
  bool isEqual(const AXElement& other) const override { return inner_->isEqual(unwrap(other)); }
  size_t hashValue() const override { return inner_->hashValue(); }
  Result<AXValue, AXError> copyAttribute(const std::string& name) const override {
    // The delay comes before the request, so a failed read costs as much as a successful one.
    pause();
    auto value = inner_->copyAttribute(name);
    if (!value.ok()) return value;
    return wrap(*value, delay_);
  }
  AXError setAttribute(const std::string& name, const AXValue& value) override {
    pause();
    return inner_->setAttribute(name, value);
  }
  AXError performAction(const std::string& name) override {
    pause();
    return inner_->performAction(name);
  }
  AXError setMessagingTimeout(float seconds) override { return inner_->setMessagingTimeout(seconds); }
  Result<std::vector<std::string>, AXError> attributeNames() const override {
    pause();
    return inner_->attributeNames();
  }
  Result<std::vector<std::string>, AXError> actionNames() const override {
    pause();
    return inner_->actionNames();
  }

 private:
  // Sleeps on the calling thread without holding a lock, so requests from different workers wait
  // in parallel. The speedup figure depends on that overlap.
  void pause() const {
    if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
  }
  AXElementRef inner_;
  std::chrono::microseconds delay_;
};

// Hands out slow elements in place of the inner ones, so the readers under test run unchanged. The
// inner object is held by reference and must outlive this one. Obtaining an application or
// system-wide element is free; the delay falls on the requests made to it.
class SlowAccessibility final : public Accessibility {
 public:
  SlowAccessibility(Accessibility& inner, std::chrono::microseconds delay) : inner_(inner), delay_(delay) {}

  AXElementRef applicationElement(int32_t pid) override {
    return std::make_shared<SlowElement>(inner_.applicationElement(pid), delay_);
  }
  AXElementRef systemWideElement() override {
    return std::make_shared<SlowElement>(inner_.systemWideElement(), delay_);
  }
  bool isProcessTrusted(bool prompt) override { return inner_.isProcessTrusted(prompt); }
  bool windowNumberFunctionAvailable() const override { return inner_.windowNumberFunctionAvailable(); }
  Result<uint32_t, AXError> windowNumber(const AXElementRef& element) const override {
    if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
    // The inner object gets its own element back instead of the wrapper. An element that was never
    // wrapped fails the cast and is passed on unchanged.
    auto slow = std::dynamic_pointer_cast<SlowElement>(element);
    return inner_.windowNumber(slow ? slow->inner() : element);
  }
  Result<AXObserverRef, AXError> createObserver(int32_t pid, AXObserverCallback callback) override {
    return inner_.createObserver(pid, std::move(callback));
  }

 private:
  Accessibility& inner_;
  std::chrono::microseconds delay_;
};

SimScenario benchScenario() {
  SimScenario scenario;
  SimDisplaySpec display;
  display.id = 1;
  display.identifier = "BENCH";
  display.spaces.push_back(SimSpaceSpec{1, 0, "space"});
  display.currentSpace = 1;
  scenario.displays.push_back(display);
  int windowId = 1;
  for (int i = 0; i < applicationCount; ++i) {
    int32_t pid = 1000 + i;
    SimProcessSpec process;
    process.pid = pid;
    process.executable = "/usr/bin/bench" + std::to_string(i);
    process.startSeconds = 100 + static_cast<uint64_t>(i);
    // Each application needs a process entry with the same pid, because the fixture and the pass
    // both resolve a process identity from it.
    scenario.processes.push_back(process);
    SimAppSpec app;
    app.pid = pid;
    app.bundleId = "local.bench." + std::to_string(i);
    app.name = "Bench " + std::to_string(i);
    app.executable = process.executable;
    app.latency = 0;
    scenario.applications.push_back(app);
  }
  // 400 windows spread over the 60 applications (6 or 7 each).
  for (int w = 0; w < windowCount; ++w) {
    SimWindowSpec window;
    window.id = static_cast<uint32_t>(windowId++);
    window.pid = 1000 + w % applicationCount;
    window.title = "Window " + std::to_string(w);
    // Positions repeat every 120 windows, and 120 is a multiple of 60, so windows w and w + 120
    // belong to the same application and share a frame. Windows 0, 120, 240 and 360, for example,
    // differ in id and title but not in frame.
    window.frame = Rect{{static_cast<double>(w % 40) * 20, static_cast<double>(w % 30) * 15}, {640, 480}};
    window.minimized = w % 11 == 0;
    // Some windows are missing from the window list and come back through the
    // focused window or the window cache.
    if (w % 23 == 0) window.axListed = false;
    scenario.windows.push_back(window);
  }
  return scenario;
}

// Built once per benchmark, outside the timed loop, and reused by its passes. The member order
// matters: the desktop is created with the clock, and the application list is read from the
// desktop.
struct Fixture {
  VirtualClock clock;
  std::shared_ptr<SimDesktop> desktop = SimDesktop::create(benchScenario(), clock);
  std::vector<RunningApplicationRef> apps = desktop->runningApplications();
  std::map<int32_t, std::vector<RememberedWindow>> remembered;
  std::vector<RecentWindowEntry> history;

  Fixture() {
    // Remember every window once (as a previous session would) and make a
    // history of every fifth window.
    for (const auto& app : apps) {
      int32_t pid = app->processIdentifier();
      auto identity = ProcessIdentityResolver::identity(*desktop, pid, std::nullopt);
      // Tries every id against every application, 60 times 400 lookups, and keeps those whose pid
      // matches. This is setup work and isn't timed.
      for (uint32_t id = 1; id <= windowCount; ++id) {
        auto state = desktop->window(id);
        if (!state || state->pid != pid) continue;
        remembered[pid].push_back(RememberedWindow{*identity, id, desktop->windowElement(id)});
        // Ids divisible by 5 belong to applications 4, 9, 14 and so on up to 59, since 60 is
        // itself a multiple of 5. The history therefore covers all windows of 12 applications and
        // none of the others.
        if (id % 5 == 0) history.push_back(RecentWindowEntry{*identity, id, desktop->windowElement(id)});
      }
    }
  }
};

struct PassResult {
  size_t rows = 0;
  size_t batches = 0;
};

// Runs one pass and returns its counts. The snapshot and index are made on the calling thread
// straight from the desktop, so they carry no added delay; the per-application work then runs on
// the workers. The delay argument only affects remembered elements, so it should match the one
// inside the accessibility object passed in.
PassResult fullPass(Fixture& f, Accessibility& accessibility, int workers,
                    std::chrono::microseconds delay = std::chrono::microseconds(0)) {
  auto gate = std::make_shared<WindowEnumerationGate>();
  auto snapshot = screenWindowSnapshot(*f.desktop);
  std::optional<WindowServerIdentityIndex> index;
  if (snapshot) index.emplace(*snapshot, false);
  // Null when there is no snapshot. The index is a local of this function and outlives the
  // workers' use of the pointer.
  const WindowServerIdentityIndex* indexPointer = index ? &*index : nullptr;

  std::vector<std::pair<size_t, RunningApplicationRef>> inputs;
  for (size_t i = 0; i < f.apps.size(); ++i) inputs.emplace_back(i, f.apps[i]);

  // The callback runs on several workers at once. It only reads the fixture, snapshot and index,
  // and it writes to its own locals, so it needs no lock.
  auto perApp =
      AXWindowEnumeration::map(inputs, workers, {7, 0}, {}, [&](const std::pair<size_t, RunningApplicationRef>& input) {
        std::vector<WindowItem> rows;
        const auto& app = input.second;
        int32_t pid = app->processIdentifier();
        ShouldContinue shouldContinue = [&] { return !gate->isCancelled(); };
        if (!shouldContinue()) return rows;
        auto identity = ProcessIdentityResolver::identity(*f.desktop, pid, std::nullopt);
        auto read = readAccessibleWindowsRetrying(accessibility, pid, windowListTimeout);
        // An application whose list can't be read contributes no rows, and its remembered windows
        // aren't tried either.
        if (read.error != AXError::success || !read.windows) return rows;
        AXElementRef focused;
        auto windows = windowsIncludingMainAndFocused(
            accessibility, pid, *read.windows, false, [&](const AXElementRef& e) { focused = e; }, shouldContinue);
        // Uses find because operator[] would insert an entry for an absent pid and so modify a map
        // the workers share.
        auto cached = f.remembered.find(pid);
        if (cached != f.remembered.end()) {
          // Remembered elements answer with the same latency as fresh ones.
          std::vector<RememberedWindow> own;
          for (const auto& r : cached->second) {
            own.push_back(delay.count() > 0
                              ? RememberedWindow{r.process, r.id, std::make_shared<SlowElement>(r.element, delay)}
                              : r);
          }
          auto back = validatedRememberedWindows(accessibility, *f.desktop, own, pid, identity, windows, snapshot,
                                                 indexPointer, shouldContinue);
          windows.insert(windows.end(), back.begin(), back.end());
        }
        windows = windowsByRecentUse(windows, identity, f.history, accessibility);
        // Comes after the recency ordering, so that ordering can't move the focused window away
        // from the front again.
        windows = focusedWindowFirst(std::move(windows), focused);
        for (const auto& window : windows) {
          if (!shouldContinue()) break;
          WindowItem row;
          row.app = app;
          row.window = window;
          row.frame = accessibleFrame(*window);
          row.processIdentity = identity;
          auto number = accessibility.windowNumber(window);
          // A window without a number still makes a row; only its server id is left unset.
          if (number.ok()) row.serverWindowID = *number;
          rows.push_back(std::move(row));
        }
        return rows;
      });

  // The lists are joined on the calling thread after the workers finish, because the batches are
  // formed from the rows of all applications together.
  std::vector<WindowItem> rows;
  for (auto& list : perApp) rows.insert(rows.end(), list.begin(), list.end());
  auto batches = rememberableWindowBatch(rows, snapshot, indexPointer);
  return PassResult{rows.size(), batches.size()};
}

void BM_FullPass(benchmark::State& state) {
  Fixture f;
  const int workers = static_cast<int>(state.range(0));
  PassResult last;
  for (auto _ : state) {
    // The desktop itself serves as the accessibility object here, so no request sleeps.
    last = fullPass(f, *f.desktop, workers);
    benchmark::DoNotOptimize(last);
    f.desktop->clearRequestLog();
  }
  state.counters["rows"] = static_cast<double>(last.rows);
  state.counters["processes"] = static_cast<double>(last.batches);
}
// The argument is the worker count. Real time is used because the work happens on worker threads,
// which the CPU time of the benchmark's main thread would leave out.
BENCHMARK(BM_FullPass)
    ->Arg(4)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

// Wall time of one slow pass in seconds, including clearing the request log afterwards. The
// wrapper is built before the clock starts.
double passSeconds(Fixture& f, int workers) {
  SlowAccessibility slow(*f.desktop, realLatency);
  auto start = std::chrono::steady_clock::now();
  auto result = fullPass(f, slow, workers, realLatency);
  benchmark::DoNotOptimize(result);
  f.desktop->clearRequestLog();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PassWithRealLatency(benchmark::State& state) {
  Fixture f;
  const int workers = static_cast<int>(state.range(0));
  SlowAccessibility slow(*f.desktop, realLatency);
  for (auto _ : state) {
    auto result = fullPass(f, slow, workers, realLatency);
    benchmark::DoNotOptimize(result);
    f.desktop->clearRequestLog();
  }
}
// The iteration count is fixed because a pass is slow: reading the numbers of 400 windows at 2 ms
// each already takes 0.8 s on one worker.
BENCHMARK(BM_PassWithRealLatency)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_WorkerSpeedup(benchmark::State& state) {
  Fixture f;
  double four = 0, one = 0;
  for (auto _ : state) {
    four = passSeconds(f, 4);
    one = passSeconds(f, 1);
  }
  state.counters["four_workers_ms"] = four * 1000;
  state.counters["one_worker_ms"] = one * 1000;
  // Lower is better: perfect scaling gives 0.25, and 1.0 means four workers gained nothing. With
  // 800 ms on one worker and 220 ms on four, it is 0.275.
  state.counters["ratio_4_to_1"] = four / one;
}
BENCHMARK(BM_WorkerSpeedup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace velkor
