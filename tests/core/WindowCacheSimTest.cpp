// The window cache: the start's fill, debounced and queued warm-ups (one
// running, one waiting), the background turn, the bounds of the cache, exclusions, termination and
// number reuse.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "TrackingFixture.h"
#include "foundation/ThreadPool.h"

namespace velkor::testing {
namespace {

using J = nlohmann::json;
using Batch = std::map<int32_t, std::vector<RememberedWindow>>;

// The simulated window list with a change count the test moves, as a window
// server that hears its windows' events would.
class CountedWindowListForWarms final : public WindowServer {
 public:
  // `desktop` is the fixture's, made by build().
  explicit CountedWindowListForWarms(const std::shared_ptr<SimDesktop>& desktop) : desktop_(desktop) {}
  std::optional<LooseValue> windowListValue() const override { return desktop_->windowListValue(); }
  std::optional<uint64_t> changeCount() const override { return count; }
  // Told by owner when `byOwner`: the count after the last change of each
  // window's owner, or of what every read depends on (`everyone`).
  std::optional<uint64_t> lastChangeOfOwnersOf(const std::vector<uint32_t>& windows) const override {
    if (!byOwner) return WindowServer::lastChangeOfOwnersOf(windows);
    uint64_t last = everyone;
    for (uint32_t window : windows)
      if (auto changed = changedAt.find(window); changed != changedAt.end()) last = std::max(last, changed->second);
    return last;
  }
  std::optional<uint64_t> count = 1;
  bool byOwner = false;
  uint64_t everyone = 0;
  std::map<uint32_t, uint64_t> changedAt;

 private:
  const std::shared_ptr<SimDesktop>& desktop_;
};

class WindowCacheTest : public TrackingFixture {
 protected:
  // Process numbers whose "AXWindows" were read, in order.
  std::vector<int32_t> windowListReads() const {
    std::vector<int32_t> pids;
    for (auto& request : desktop->requestLog())
      if (request.name == ax::windows) pids.push_back(request.pid);
    return pids;
  }
  // Builds and starts the program over a window list whose change count the
  // test moves.
  CountedWindowListForWarms& startWithCountedList(bool byOwner) {
    counted_ = std::make_unique<CountedWindowListForWarms>(desktop);
    counted_->byOwner = byOwner;
    windowServerOverride = counted_.get();
    build();
    start();
    return *counted_;
  }
  // Warms one application; how many window lists that read.
  size_t warmReads(int32_t pid) {
    desktop->clearRequestLog();
    tracking.cache->warmWindowCache(app(pid));
    settle();
    return windowListReads().size();
  }
  static std::vector<RememberedWindow> windowsOf(const ProcessIdentity& identity, uint32_t first, size_t count) {
    std::vector<RememberedWindow> list;
    for (size_t i = 0; i < count; ++i) list.push_back({identity, static_cast<uint32_t>(first + i), nullptr});
    return list;
  }

 private:
  std::unique_ptr<CountedWindowListForWarms> counted_;
};

// The start's fill with readers on threads, as in the program: two
// applications that do not answer (a request to them keeps its thread until
// the clock has passed its time-out) and three that do. The three are cached
// while the clock still stands, and a warm asked for meanwhile runs once the
// fill is over.
TEST_F(WindowCacheTest, FillTakesAnsweringApplicationsWithoutWaitingForThoseThatDoNot) {
  J apps = J::array();
  J windows = J::array();
  for (int32_t pid : {201, 202, 203, 204, 205}) {
    const std::string name = std::to_string(pid);
    J entry = {{"pid", pid}, {"bundleId", "local.fill." + name}, {"executable", "/apps/fill" + name}};
    if (pid <= 202) entry["latency"] = 5.0;  // never within a time-out
    apps.push_back(entry);
    windows.push_back({{"id", pid * 10}, {"pid", pid}});
  }
  ThreadPool utility("velkor.test.utility", 2);  // the program's count
  utilityOverride = &utility;
  parallelModeOverride = ParallelMap::Mode::threads;
  build({{"applications", apps}, {"windows", windows}, {"frontmost", 203}});
  desktop->setTimeOutsWait(true);
  // Lets waiting readers go before the pool joins them, also when a check
  // below ends the test early.
  struct Release {
    std::shared_ptr<SimDesktop> desktop;
    ~Release() { desktop->setTimeOutsWait(false); }
  } release{desktop};
  auto& cache = *tracking.cache;
  // Runs what the readers hand to the main thread until `done`, moving the
  // clock by `step` each round; false when it does not hold within a few
  // real seconds.
  auto runUntil = [&](double step, const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      if (step > 0) loop.advance(step);
      loop.waitUntilPending(1, 0.01);
      loop.runUntilIdle();
    }
    return true;
  };
  const double started = loop.clock().now();

  cache.fillWindowCache();
  ASSERT_TRUE(runUntil(0, [&] {
    return !cachedIDs(203).empty() && !cachedIDs(204).empty() && !cachedIDs(205).empty();
  })) << "the answering applications wait for those that do not";
  EXPECT_LT(loop.clock().now() - started, WindowCache::warmTimeout);
  EXPECT_TRUE(cache.cacheWarmInProgress) << "the fill still waits for the two";
  EXPECT_EQ(cachedIDs(205), (std::vector<uint32_t>{2050}));

  // A window opens and its application is warmed while the fill runs.
  SimWindowSpec window;
  window.id = 2041;
  window.pid = 204;
  desktop->addWindow(window);
  loop.runUntilIdle();
  cache.warmWindowCache(app(204));
  EXPECT_EQ(cache.cacheWarmPending, app(204));

  ASSERT_TRUE(runUntil(0.05, [&] { return !cache.cacheWarmInProgress && cache.cacheWarmPending == nullptr; }));
  EXPECT_EQ(cachedIDs(204), (std::vector<uint32_t>{2041, 2040})) << "the warm asked for meanwhile was lost";
  EXPECT_FALSE(cache.rememberedWindows.contains(201));
  EXPECT_FALSE(cache.rememberedWindows.contains(202));
  EXPECT_EQ(desktop->requestCount(std::string(ax::windows), 201), 2u) << "once more after the time-out";
}

TEST_F(WindowCacheTest, ActivationsWithinTheDebounceWarmOnlyTheLast) {
  build();
  tracking.recency->observeWorkspaceActivations();
  desktop->activate(102);
  loop.runUntilIdle();
  advance(0.2);
  desktop->activate(105);
  loop.runUntilIdle();
  advance(0.2);
  desktop->activate(101);
  loop.runUntilIdle();
  advance(0.399);
  EXPECT_FALSE(tracking.cache->cacheWarmInProgress);
  advance(0.001);
  EXPECT_TRUE(tracking.cache->cacheWarmInProgress);
  settle();
  EXPECT_FALSE(tracking.cache->cacheWarmInProgress);
  EXPECT_EQ(windowListReads(), (std::vector<int32_t>{101}));
  EXPECT_EQ(cachedIDs(101), (std::vector<uint32_t>{11, 12}));
  EXPECT_EQ(tracking.cache->rememberedWindows.at(101).front().process, identityOf(101));
}

TEST_F(WindowCacheTest, RequestsDuringAWarmLeadToOneMoreWarmOfTheLatest) {
  build();
  auto& cache = *tracking.cache;
  cache.warmWindowCache(app(102));
  cache.warmWindowCache(app(105));
  cache.warmWindowCache(app(101));
  EXPECT_EQ(cache.cacheWarmPending, app(101));
  EXPECT_EQ(exec.utility.pendingCount(), 1u) << "one warm runs, one waits";
  cache.warmNextBackgroundApp();  // never while a warm runs or waits
  EXPECT_EQ(cache.backgroundWarmCursor, 0u);

  ASSERT_TRUE(exec.utility.runOne());
  loop.runUntilIdle();
  EXPECT_EQ(cache.cacheWarmPending, nullptr);
  EXPECT_TRUE(cache.cacheWarmInProgress);
  EXPECT_EQ(exec.utility.pendingCount(), 1u);
  settle();
  EXPECT_EQ(windowListReads(), (std::vector<int32_t>{102, 101}));
  EXPECT_EQ(cachedIDs(102), (std::vector<uint32_t>{21}));
  EXPECT_EQ(cachedIDs(101), (std::vector<uint32_t>{11, 12}));
  EXPECT_FALSE(cache.rememberedWindows.contains(105));
}

TEST_F(WindowCacheTest, BatchesKeepTheBoundsAndOneCurrentIdentity) {
  auto processes = J::array();
  for (int32_t pid = 1000; pid <= 1100; ++pid) {
    processes.push_back({{"pid", pid}, {"executable", "/bin/p" + std::to_string(pid)}, {"startSeconds", 50}});
  }
  build({{"processes", processes}});
  auto& cache = *tracking.cache;
  Batch fill;
  for (int32_t pid = 1000; pid < 1100; ++pid) fill[pid] = windowsOf(identityOf(pid), 1, 1);
  cache.rememberWindowBatch(fill);
  ASSERT_EQ(cache.rememberedWindows.size(), 100u);

  cache.rememberWindowBatch({{1100, windowsOf(identityOf(1100), 1, 1)}});
  EXPECT_FALSE(cache.rememberedWindows.contains(1100)) << "a 101st process is refused";

  cache.rememberWindowBatch({{1000, windowsOf(identityOf(1000), 1, 80)}});
  EXPECT_EQ(cachedIDs(1000).size(), 50u) << "replaced at the limit, first 50 kept";
  EXPECT_EQ(cachedIDs(1000).back(), 50u);

  auto mixed = windowsOf(identityOf(1001), 7, 2);
  mixed[1].process.startMicroseconds = 1;
  auto stale = windowsOf(identityOf(1002), 7, 1);
  stale[0].process.startSeconds = 49;
  auto foreign = windowsOf(identityOf(1004), 7, 1);
  cache.rememberWindowBatch({{1001, mixed}, {1002, stale}, {1003, {}}, {1005, foreign}});
  EXPECT_EQ(cachedIDs(1001), (std::vector<uint32_t>{1})) << "two identities: refused whole";
  EXPECT_EQ(cachedIDs(1002), (std::vector<uint32_t>{1})) << "no longer current: refused";
  EXPECT_EQ(cachedIDs(1003), (std::vector<uint32_t>{1})) << "empty: left as it was";
  EXPECT_EQ(cachedIDs(1005), (std::vector<uint32_t>{1})) << "keyed under another number: refused";

  // A process that quit makes room.
  cache.forgetTerminatedWindowCache(1006);
  EXPECT_TRUE(cache.rememberedWindows.contains(1006)) << "still the same live process";
  desktop->exitProcess(1006);
  cache.forgetTerminatedWindowCache(1006);
  EXPECT_FALSE(cache.rememberedWindows.contains(1006));
  cache.rememberWindowBatch({{1100, windowsOf(identityOf(1100), 1, 1)}});
  EXPECT_TRUE(cache.rememberedWindows.contains(1100));
}

TEST_F(WindowCacheTest, ReusedNumberInheritsNoCachedWindows) {
  build();
  start();
  tracking.cache->warmWindowCache(app(102));
  settle();
  ASSERT_EQ(cachedIDs(102), (std::vector<uint32_t>{21}));

  auto newcomer = relaunchAsOtherProgram(102, 29);
  settle();
  EXPECT_FALSE(tracking.cache->rememberedWindows.contains(102));

  tracking.cache->warmWindowCache(newcomer);
  settle();
  EXPECT_EQ(cachedIDs(102), (std::vector<uint32_t>{29}));
  EXPECT_EQ(tracking.cache->rememberedWindows.at(102).front().process, identityOf(102));
}

TEST_F(WindowCacheTest, BackgroundTurnGoesByProcessNumberAndSkipsTheIneligible) {
  J apps = J::array({
      {{"pid", 300}, {"bundleId", "local.c"}},
      {{"pid", 100}, {"bundleId", "local.a"}},
      {{"pid", 400}, {"bundleId", "local.front"}},
      {{"pid", 200}, {"bundleId", "local.b"}},
      {{"pid", 500}, {"bundleId", "local.self"}},
      {{"pid", 600}, {"bundleId", "local.excluded"}},
      {{"pid", 700}, {"bundleId", "local.accessory"}, {"policy", "accessory"}},
      {{"pid", 800}, {"bundleId", "local.agent"}, {"policy", "prohibited"}},
  });
  for (auto& a : apps) a["executable"] = "/apps/" + a["bundleId"].get<std::string>();
  J windows = J::array();
  for (int pid : {100, 200, 300, 400, 500, 600, 700, 800}) windows.push_back({{"id", pid + 1}, {"pid", pid}});
  build({{"applications", apps}, {"windows", windows}, {"frontmost", 400}}, /*ownPID=*/500);
  exclude({"local.excluded"});
  auto& cache = *tracking.cache;
  for (int turn = 0; turn < 4; ++turn) {
    cache.warmNextBackgroundApp();
    settle();
  }
  EXPECT_EQ(windowListReads(), (std::vector<int32_t>{100, 200, 300, 100}));
  EXPECT_EQ(cache.backgroundWarmCursor, 1u);

  // Given candidates: the turn continues at the same index of the new list.
  cache.warmNextBackgroundApp(std::vector<RunningApplicationRef>{app(300), app(200)});
  settle();
  EXPECT_EQ(windowListReads().back(), 300);
  EXPECT_EQ(cache.backgroundWarmCursor, 0u);

  host.isActive = true;
  cache.warmNextBackgroundApp();
  EXPECT_FALSE(cache.cacheWarmInProgress) << "no warm while a session is open";
}

TEST_F(WindowCacheTest, AccessoryWarmKeepsOnlyStandardWindows) {
  auto windows = trackingScenario()["windows"];
  windows.push_back({{"id", 52}, {"pid", 105}, {"subrole", "AXDialog"}});
  build({{"windows", windows}});
  includeAccessoryApps(true);
  tracking.cache->warmWindowCache(app(103));
  settle();
  tracking.cache->warmWindowCache(app(105));
  settle();
  EXPECT_EQ(cachedIDs(103), (std::vector<uint32_t>{31}));
  EXPECT_EQ(cachedIDs(105), (std::vector<uint32_t>{51, 52}));
}

TEST_F(WindowCacheTest, WindowListReadIsRepeatedOnceOnlyForTheTwoTransientErrors) {
  struct Case {
    const char* name;
    int error;
    int count;
    size_t reads;
    bool cached;
  };
  const Case cases[] = {
      {"cannot complete once", -25204, 1, 2, true},
      {"invalid element once", -25202, 1, 2, true},
      {"cannot complete twice", -25204, 2, 2, false},
      {"other failure", -25200, 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tracking = {};
    build({{"faults", J::array({{{"pid", 102},
                                 {"target", "application"},
                                 {"attribute", "AXWindows"},
                                 {"error", c.error},
                                 {"count", c.count}}})}});
    tracking.cache->warmWindowCache(app(102));
    settle();
    EXPECT_EQ(windowListReads().size(), c.reads);
    EXPECT_EQ(tracking.cache->rememberedWindows.contains(102), c.cached);
    EXPECT_FALSE(tracking.cache->cacheWarmInProgress);
  }
}

TEST_F(WindowCacheTest, WarmUsesTheShortMessagingTimeout) {
  build();
  desktop->setLatency(102, 0.2, std::string(ax::windows));  // under 0.3 s, over 0.15 s
  tracking.cache->warmWindowCache(app(102));
  settle();
  EXPECT_FALSE(tracking.cache->rememberedWindows.contains(102));
  EXPECT_EQ(windowListReads().size(), 2u) << "a time-out reads as cannot complete: once more";
}

TEST_F(WindowCacheTest, FocusedAndMainWindowReadsUseTheShortTimeoutToo) {
  struct Case {
    const char* name;
    double latency;  // of "AXFocusedWindow" and "AXMainWindow"
    std::vector<uint32_t> cached;
  };
  const Case cases[] = {
      {"answered within 0.15 s: the unlisted focused window is cached", 0.1, {21, 22}},
      {"answered after 0.15 s (within 0.3 s): it is not", 0.2, {21}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tracking = {};
    auto windows = trackingScenario()["windows"];
    windows.push_back({{"id", 22}, {"pid", 102}, {"title", "draft"}, {"axListed", false}});
    build({{"windows", windows}});
    ASSERT_TRUE(desktop->focusWindow(22));
    desktop->setLatency(102, c.latency, std::string(ax::focusedWindow));
    desktop->setLatency(102, c.latency, std::string(ax::mainWindow));
    tracking.cache->warmWindowCache(app(102));
    settle();
    EXPECT_EQ(cachedIDs(102), c.cached);
  }
}

TEST_F(WindowCacheTest, ExcludedApplicationsAreNeverReadIntoTheCache) {
  build();
  exclude({"local.test.mail"});
  start();
  desktop->activate(102);
  loop.runUntilIdle();
  advanceAndSettle(1.0);
  tracking.cache->warmWindowCache(app(102));
  settle();
  auto reads = windowListReads();
  EXPECT_EQ(std::count(reads.begin(), reads.end(), 102), 0) << "never even read";
  EXPECT_FALSE(tracking.cache->rememberedWindows.contains(102));

  // Excluded while its warm ran: the result is dropped.
  exclude({});
  tracking.cache->warmWindowCache(app(102));
  exclude({"local.test.mail"});
  settle();
  EXPECT_FALSE(tracking.cache->rememberedWindows.contains(102));
}

TEST_F(WindowCacheTest, SessionsStopWarmsAndVoidThoseUnderWay) {
  build();
  auto& cache = *tracking.cache;
  host.trusted = false;
  cache.warmWindowCache(app(102));
  EXPECT_FALSE(cache.cacheWarmInProgress) << "not trusted";
  host.trusted = true;

  cache.warmWindowCache(app(102));
  cache.warmWindowCache(app(105));
  host.session = Uuid::random();  // a session opened and closed meanwhile
  host.isActive = true;
  settle();
  EXPECT_FALSE(cache.cacheWarmInProgress);
  EXPECT_TRUE(cache.rememberedWindows.empty()) << "result dropped; the pending warm is lost";
  EXPECT_EQ(cache.cacheWarmPending, nullptr);
  EXPECT_EQ(windowListReads(), (std::vector<int32_t>{102}));

  host.isActive = false;
  cache.warmWindowCache(app(102));
  host.session = Uuid::random();
  settle();
  EXPECT_TRUE(cache.rememberedWindows.empty()) << "the session id moved on";
}

// A warm of an application whose windows did not change since its last warm
// reads nothing; a change, a session's list that left other windows in the
// cache, another process under the number, or a server that cannot tell, and
// it reads again.
TEST_F(WindowCacheTest, WarmsReadAgainOnlyAfterAChange) {
  auto* counted = &startWithCountedList(false);
  auto& cache = *tracking.cache;
  auto warm = [&](int32_t pid) { return warmReads(pid); };
  EXPECT_EQ(warm(101), 1u);
  EXPECT_EQ(cachedIDs(101), (std::vector<uint32_t>{11, 12}));
  EXPECT_EQ(warm(101), 0u) << "nothing changed";
  EXPECT_EQ(warm(102), 1u) << "each application is warmed once";
  EXPECT_EQ(warm(102), 0u);
  EXPECT_EQ(cachedIDs(101), (std::vector<uint32_t>{11, 12}));

  counted->count = 2;
  SimWindowSpec window;
  window.id = 13;
  window.pid = 101;
  desktop->addWindow(window);
  settle();
  EXPECT_EQ(warm(101), 1u) << "a window changed";
  EXPECT_EQ(cachedIDs(101), (std::vector<uint32_t>{13, 11, 12}));
  EXPECT_EQ(warm(101), 0u);

  // A session's list replaced the cache with other windows of it.
  cache.rememberedWindows[101].pop_back();
  EXPECT_EQ(warm(101), 1u);
  EXPECT_EQ(cachedIDs(101), (std::vector<uint32_t>{13, 11, 12}));
  cache.rememberedWindows.erase(101);
  EXPECT_EQ(warm(101), 1u);
  EXPECT_EQ(warm(101), 0u);

  // A session's list read after count 5 fills the cache: no warm reads until
  // the count moves.
  counted->count = 5;
  Batch fromSession;
  fromSession[101] = windowsOf(identityOf(101), 11, 2);
  cache.rememberedWindows.clear();
  cache.rememberWindowBatch(fromSession);
  cache.noteWindowsReadAt(5);
  EXPECT_EQ(warm(101), 0u);
  EXPECT_EQ(warm(102), 1u) << "not in the session's list";
  EXPECT_EQ(warm(102), 0u);
  cache.noteWindowsReadAt(std::nullopt);
  EXPECT_EQ(warm(102), 1u) << "a list read at an unknown count";

  counted->count = std::nullopt;
  EXPECT_EQ(warm(101), 1u) << "a server that cannot tell is always read";
  EXPECT_EQ(warm(101), 1u);
  counted->count = 3;
  EXPECT_EQ(warm(102), 1u);

  // Another process under the same number is read, though the count stands.
  auto newcomer = relaunchAsOtherProgram(102, 29);
  settle();
  desktop->clearRequestLog();
  cache.warmWindowCache(newcomer);
  settle();
  EXPECT_EQ(windowListReads().size(), 1u);
  EXPECT_EQ(cachedIDs(102), (std::vector<uint32_t>{29}));
}

// A warm that reads the same windows again keeps the entries it has; a window
// that came is added beside them.
TEST_F(WindowCacheTest, WarmsThatFindTheSameWindowsKeepTheCachedEntries) {
  auto& counted = startWithCountedList(false);
  counted.count = std::nullopt;  // read at every warm
  auto& cache = *tracking.cache;
  auto elements = [&] {
    std::map<uint32_t, AXElementRef> out;
    for (const auto& window : cache.rememberedWindows.at(101)) out[window.id] = window.element;
    return out;
  };
  ASSERT_EQ(warmReads(101), 1u);
  const auto first = elements();  // held, so no later element can take their places
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(warmReads(101), 1u);
  for (const auto& [id, element] : first) EXPECT_EQ(elements().at(id).get(), element.get()) << id << ": replaced";

  SimWindowSpec window;
  window.id = 13;
  window.pid = 101;
  desktop->addWindow(window);
  settle();
  ASSERT_EQ(warmReads(101), 1u);
  EXPECT_EQ(cachedIDs(101), (std::vector<uint32_t>{13, 11, 12}));
  for (const auto& [id, element] : first) EXPECT_EQ(elements().at(id).get(), element.get()) << id << ": replaced";
}

// A server that tells whose windows changed: other applications' windows
// coming and going (the count moves) read nothing again, neither in warms
// nor in the background turn; a change of an application's own windows reads
// that one, a change every read depends on reads each.
TEST_F(WindowCacheTest, WarmsPassOverOtherApplicationsChanges) {
  auto* counted = &startWithCountedList(true);
  auto& cache = *tracking.cache;
  auto warm = [&](int32_t pid) { return warmReads(pid); };
  EXPECT_EQ(warm(101), 1u);
  EXPECT_EQ(warm(102), 1u);
  auto backgroundTurns = [&] {
    desktop->clearRequestLog();
    for (size_t i = 0; i < 8; ++i) {
      cache.warmNextBackgroundApp();
      settle();
    }
    return windowListReads();
  };
  EXPECT_FALSE(backgroundTurns().empty()) << "the rest are read once";
  const size_t cachedApplications = cache.rememberedWindows.size();

  counted->count = 9;  // another client's windows came and went
  EXPECT_EQ(warm(101), 0u);
  EXPECT_EQ(warm(102), 0u);
  // Only applications with no windows to keep are read again.
  for (int32_t pid : backgroundTurns())
    EXPECT_FALSE(cache.rememberedWindows.contains(pid)) << pid << ": none of its windows changed";
  EXPECT_EQ(cache.rememberedWindows.size(), cachedApplications);

  counted->count = 10;
  counted->changedAt[12] = 10;  // a window of 101's
  EXPECT_EQ(warm(102), 0u);
  EXPECT_EQ(warm(101), 1u);
  EXPECT_EQ(warm(101), 0u);
  EXPECT_EQ(cachedIDs(101), (std::vector<uint32_t>{11, 12}));

  counted->count = 11;
  counted->everyone = 11;  // say, the desktop switched
  EXPECT_EQ(warm(101), 1u);
  EXPECT_EQ(warm(102), 1u);
  EXPECT_EQ(warm(102), 0u);
}

}  // namespace
}  // namespace velkor::testing
