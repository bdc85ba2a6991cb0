// The controller over the real between-session trackers: workspace activations
// order a session's applications, focus history reaches the session, the start
// timers warm the real cache, and the controller's end removes its observers.
#include <algorithm>

#include "SwitcherRigSupport.h"
#include "core/SwitcherTrackingAdapter.h"

namespace velkor::testing {
namespace {

using ::testing::ElementsAre;

// A recording panel that also tells the test of each drawing of rows.
class RowsHookPanel : public RecordingPanel {
 public:
  void drawRows(const Switcher& s) override {
    RecordingPanel::drawRows(s);
    if (onRows) onRows();
  }
  std::function<void()> onRows;
};

// Like SwitcherRig, with the trackers of SwitcherTracking behind the port.
class TrackingWiring : public ::testing::Test {
 protected:
  explicit TrackingWiring(int apps = 3, int windowsPerApp = 2) {
    nlohmann::json scenario = scenarioOf(apps, windowsPerApp);
    scenario["displays"] = {
        {{"id", 1}, {"identifier", "D1"}, {"bounds", {0, 0, 1440, 900}}, {"spaces", {{{"id", 1}, {"type", 0}}}}}};
    auto parsed = parseSimScenario(scenario.dump());
    if (!parsed) throw std::runtime_error(parsed.error().describe());
    desktop = SimDesktop::create(std::move(parsed.value()), loop.virtualClock(),
                                 [this](std::function<void()> work) { loop.post(std::move(work)); });
    panel.screen = desktop->screens().front();
    SwitcherPlatform platform{*desktop, *desktop, *desktop, *desktop, *desktop, desktop, nullptr, 1, {}, {}, {}};
    adapter = std::make_unique<SwitcherTrackingAdapter>(platform, executors.executors(), preferences, plugins);
    SwitcherNeighbours neighbours;
    neighbours.panel = &panel;
    switcher =
        Switcher::create({}, preferences, plugins, std::move(platform), executors.executors(), neighbours, *adapter);
    adapter->attach(switcher);
  }
  ~TrackingWiring() override {
    switcher.reset();
    executors.settle();
  }

  void activate(int32_t pid) {
    desktop->activate(pid);
    executors.settle();
  }
  std::vector<int32_t> recentPIDs() const {
    std::vector<int32_t> pids;
    for (const auto& key : adapter->recent()) pids.push_back(key.pid().value_or(-1));
    return pids;
  }
  // The application of each of the first drawing's rows (placeholders).
  std::vector<std::string> firstDrawing() const {
    return panel.drawnRows.empty() ? std::vector<std::string>{} : panel.drawnRows.front();
  }
  static std::vector<uint32_t> ids(const std::vector<RecentWindowEntry>& entries) {
    std::vector<uint32_t> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
  }

  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  std::shared_ptr<SimDesktop> desktop;
  MemoryPreferences preferences;
  test::MapPluginSettings plugins;
  RowsHookPanel panel;
  std::unique_ptr<SwitcherTrackingAdapter> adapter;
  std::shared_ptr<Switcher> switcher;
};

TEST_F(TrackingWiring, ActivationsBetweenSessionsOrderTheSessionsApplications) {
  switcher->start();
  executors.settle();
  EXPECT_THAT(recentPIDs(), ElementsAre(101));

  activate(103);
  activate(102);
  EXPECT_THAT(recentPIDs(), ElementsAre(102, 103, 101));

  ASSERT_TRUE(switcher->begin(profileWith(), {.reportMissingPermission = true}));
  // The application activated last leads, then the one before it; without the
  // activation tracking App0 (seeded at start) would come second.
  EXPECT_THAT(firstDrawing(), ElementsAre("App1", "App2", "App0"));
  executors.settle();
  EXPECT_THAT(switcher->session().items.size(), 6u);
  EXPECT_EQ(switcher->session().items.front().title, "App1-w0");
  EXPECT_EQ(switcher->session().items.back().app->processIdentifier(), 101);
}

TEST_F(TrackingWiring, FocusHistoryReachesTheSessionAndLeavesWithIt) {
  switcher->start();
  executors.settle();
  desktop->focusWindow(1011);
  executors.settle();
  activate(102);
  desktop->focusWindow(1021);
  executors.settle();
  EXPECT_THAT(ids(adapter->recentWindows()), ElementsAre(1021, 1020, 1011, 1010));

  ASSERT_TRUE(switcher->begin(profileWith(), {.reportMissingPermission = true}));
  EXPECT_THAT(ids(switcher->session().sessionWindowHistory), ElementsAre(1021, 1020, 1011, 1010));
  // No focus is recorded while a session is open.
  desktop->focusWindow(1020);
  executors.settle();
  EXPECT_THAT(ids(adapter->recentWindows()), ElementsAre(1021, 1020, 1011, 1010));

  switcher->setActive(false);
  EXPECT_TRUE(switcher->session().sessionWindowHistory.empty());
  EXPECT_THAT(ids(adapter->recentWindows()), ElementsAre(1021, 1020, 1011, 1010)) << "the tracker keeps its list";
}

// Activations and focus changes between sessions renew the histories' entries
// but keep the identity they hold for a process (one executable path per
// process, the one first recorded) and the element they hold for a window,
// not a fresh copy per capture made among passing data.
TEST_F(TrackingWiring, HistoriesKeepTheIdentityAndElementTheyHold) {
  switcher->start();
  executors.settle();
  desktop->focusWindow(1011);
  executors.settle();
  ASSERT_FALSE(adapter->recentWindows().empty());
  const ProcessIdentity first = adapter->recentWindows().front().process;
  const AXElementRef firstElement = adapter->recentWindows().front().element;
  ASSERT_EQ(adapter->recentWindows().front().id, 1011u);
  ASSERT_EQ(first.pid, 101);
  ASSERT_FALSE(first.executable.empty());
  const auto& recency = *adapter->trackers().recency;
  ASSERT_TRUE(recency.recordedProcess(101));
  const ProcessIdentity recorded = *recency.recordedProcess(101);

  for (int round = 0; round < 3; ++round) {
    activate(102);
    desktop->focusWindow(1021);
    executors.settle();
    activate(101);
    desktop->focusWindow(round % 2 ? 1011 : 1010);
    executors.settle();
    ASSERT_TRUE(switcher->begin(profileWith(), {.reportMissingPermission = true}));
    executors.settle();
    switcher->setActive(false);
    executors.settle();
  }
  EXPECT_THAT(ids(adapter->recentWindows()), ElementsAre(1010, 1011, 1021, 1020));
  const ProcessIdentity* app1 = nullptr;
  for (const auto& entry : adapter->recentWindows()) {
    if (entry.process.pid == 101) {
      EXPECT_EQ(entry.process, first);
      EXPECT_TRUE(entry.process.executable.sharesTextWith(first.executable)) << entry.id << ": a fresh copy";
      if (entry.id == 1011) EXPECT_EQ(entry.element.get(), firstElement.get()) << "a fresh element";
    } else if (!app1) {
      app1 = &entry.process;
    } else {
      EXPECT_TRUE(entry.process.executable.sharesTextWith(app1->executable)) << entry.id << ": a fresh copy";
    }
  }
  EXPECT_TRUE(app1);
  // So does the application recency's record of the process behind a place.
  ASSERT_TRUE(recency.recordedProcess(101));
  EXPECT_EQ(*recency.recordedProcess(101), recorded);
  EXPECT_TRUE(recency.recordedProcess(101)->executable.sharesTextWith(recorded.executable)) << "a fresh copy";
}

TEST_F(TrackingWiring, SessionEnumerationAndStartTimersFillTheRealCache) {
  switcher->start();
  executors.settle();
  // The start reads every application's windows once, before any session
  // and before any timer.
  EXPECT_TRUE(adapter->rememberedWindows().contains(101));
  EXPECT_TRUE(adapter->rememberedWindows().contains(102));
  EXPECT_TRUE(adapter->rememberedWindows().contains(103));
  // The debounced warm of the frontmost application finds it read already.
  loop.advance(0.5);
  executors.settle();
  EXPECT_TRUE(adapter->rememberedWindows().contains(101));

  // The 3 s timer warms the applications in turn.
  loop.advance(3.0);
  executors.settle();
  loop.advance(3.0);
  executors.settle();
  EXPECT_TRUE(adapter->rememberedWindows().contains(102));
  EXPECT_TRUE(adapter->rememberedWindows().contains(103));
  EXPECT_EQ(adapter->trackers().cache->rememberedWindows.at(103).size(), 2u);

  // A finished session replaces the cache with what it read.
  desktop->exitProcess(103);
  executors.settle();
  ASSERT_TRUE(switcher->begin(profileWith(), {.reportMissingPermission = true}));
  executors.settle();
  ASSERT_TRUE(switcher->session().windowsLoaded);
  auto cache = adapter->rememberedWindows();
  EXPECT_TRUE(cache.contains(101));
  EXPECT_TRUE(cache.contains(102));
  EXPECT_FALSE(cache.contains(103));
}

// The cache takes a session's windows only for processes that are still the
// ones read: a number taken over by another program after its windows were
// read (while the results wait for the main thread) leaves nothing, whether
// the list completes or a key ends the session before it does.
TEST_F(TrackingWiring, SessionWindowsReachTheCacheOnlyForProcessesStillCurrent) {
  for (const bool endedEarly : {false, true}) {
    SCOPED_TRACE(endedEarly ? "ended before the list completed" : "completed");
    adapter->clearRememberedWindows();
    const size_t drawingsBefore = panel.drawnRows.size();
    panel.onRows = [this, endedEarly, drawingsBefore] {
      // The first drawing of read rows (a filtered session draws them as they
      // come): Escape arrives, ahead of the completion.
      if (endedEarly && panel.drawnRows.size() == drawingsBefore + 1)
        loop.postFirst([this] { switcher->setActive(false); });
    };
    ASSERT_TRUE(switcher->begin(profileWith("visible"), {.reportMissingPermission = true}));
    executors.userInitiated.runAll();  // read; the results wait on the main loop
    const int32_t taken = endedEarly ? 103 : 102;
    desktop->exitProcess(taken);
    desktop->reusePid(taken, "/apps/other");
    executors.settle();
    EXPECT_EQ(switcher->session().windowsLoaded, !endedEarly);
    // 102 left in the first round.
    const std::vector<int32_t> kept = endedEarly ? std::vector<int32_t>{101} : std::vector<int32_t>{101, 103};
    std::vector<int32_t> cached;
    for (const auto& [pid, windows] : adapter->rememberedWindows()) {
      cached.push_back(pid);
      EXPECT_EQ(windows.size(), 2u) << pid;
    }
    EXPECT_EQ(cached, kept);
    switcher->setActive(false);
    executors.settle();
  }
}

// Sessions that find the same windows leave the cache's entries as they were
// (the same elements, not fresh copies of them), while a window that came is
// added and a changed title still shows.
TEST_F(TrackingWiring, SessionsThatFindTheSameWindowsKeepTheCachedEntries) {
  auto session = [this] {
    ASSERT_TRUE(switcher->begin(profileWith(), {.reportMissingPermission = true}));
    executors.settle();
    ASSERT_TRUE(switcher->session().windowsLoaded);
    switcher->setActive(false);
    executors.settle();
  };
  auto cached = [this](int32_t pid) {
    std::map<uint32_t, AXElementRef> elements;
    for (const auto& window : adapter->trackers().cache->rememberedWindows.at(pid))
      elements[window.id] = window.element;
    return elements;
  };
  auto titles = [this] {
    std::vector<std::string> out;
    for (const auto& row : switcher->session().items) out.push_back(row.title);
    return out;
  };
  session();
  // Held here, so the next session's elements cannot take their places.
  const auto first = cached(101);
  ASSERT_EQ(first.size(), 2u);

  session();
  auto second = cached(101);
  ASSERT_EQ(second.size(), 2u);
  for (const auto& [id, element] : first) EXPECT_EQ(second.at(id).get(), element.get()) << id << ": replaced";
  // The session's rows hold the cached elements too, not fresh ones beside them.
  size_t shared = 0;
  for (const auto& row : switcher->session().items) {
    if (!row.serverWindowID || !first.contains(*row.serverWindowID)) continue;
    EXPECT_EQ(row.window.get(), first.at(*row.serverWindowID).get()) << *row.serverWindowID;
    ++shared;
  }
  EXPECT_EQ(shared, 2u);

  SimWindowSpec window;
  window.id = 1012;
  window.pid = 101;
  window.title = std::string("App0-w2");
  desktop->addWindow(window);
  desktop->setTitle(1010, std::string("App0-renamed"));
  executors.settle();
  ASSERT_TRUE(switcher->begin(profileWith(), {.reportMissingPermission = true}));
  executors.settle();
  EXPECT_TRUE(std::ranges::count(titles(), "App0-renamed")) << "the changed title shows";
  EXPECT_FALSE(std::ranges::count(titles(), "App0-w0"));
  EXPECT_TRUE(std::ranges::count(titles(), "App0-w2"));
  switcher->setActive(false);
  executors.settle();
  auto third = cached(101);
  ASSERT_EQ(third.size(), 3u) << "the new window is cached";
  for (const auto& [id, element] : first) EXPECT_EQ(third.at(id).get(), element.get()) << id << ": replaced";
  EXPECT_TRUE(third.at(1012));
}

TEST_F(TrackingWiring, TheControllersEndRemovesItsWorkspaceObservers) {
  switcher->start();
  executors.settle();
  switcher.reset();
  activate(102);
  loop.advance(1.0);
  executors.settle();
  EXPECT_THAT(recentPIDs(), ElementsAre(101)) << "no activation is tracked";
  EXPECT_FALSE(adapter->trackers().focus->focusObserver) << "the focus observation ended";
  EXPECT_FALSE(adapter->accessibilityTrusted());
  EXPECT_FALSE(adapter->active());
}

}  // namespace
}  // namespace velkor::testing
