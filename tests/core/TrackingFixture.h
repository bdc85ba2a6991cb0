#pragma once
// A simulated desktop, virtual main loop, deterministic executors, real
// settings over memory preferences and a recording host, around the
// between-session trackers.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/SwitcherTracking.h"
#include "foundation/DeterministicExecutors.h"
#include "foundation/VirtualMainLoop.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/sim/SimDesktop.h"
#include "settings/SettingsFakes.h"
#include "settings/SwitcherSettings.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor::testing {

class RecordingTrackingHost : public SwitcherTrackingHost {
 public:
  bool isActive = false;
  Uuid session = Uuid::random();
  bool trusted = true;
  bool sidebarOn = false;
  int reorders = 0;
  int lastRefreshResets = 0;
  int frontAppChanges = 0;

  bool active() const override { return isActive; }
  Uuid sessionID() const override { return session; }
  bool accessibilityTrusted() override { return trusted; }
  bool sidebarEnabled() const override { return sidebarOn; }
  void reorderSidebarRows() override { ++reorders; }
  void resetSidebarLastRefresh() override { ++lastRefreshResets; }
  void sidebarFrontAppChanged() override { ++frontAppChanges; }
};

// Five applications: 101 and 102 regular, 103 accessory, 104 prohibited, 105
// regular; each with windows. 101 is in front.
inline nlohmann::json trackingScenario() {
  using J = nlohmann::json;
  return J{
      {"displays", J::array({J{{"id", 1}, {"identifier", "D1"}, {"spaces", J::array({J{{"id", 1}}})}}})},
      {"frontmost", 101},
      {"applications",
       J::array({
           J{{"pid", 101}, {"bundleId", "local.test.editor"}, {"name", "Editor"}, {"executable", "/apps/editor"}},
           J{{"pid", 102}, {"bundleId", "local.test.mail"}, {"name", "Mail"}, {"executable", "/apps/mail"}},
           J{{"pid", 103},
             {"bundleId", "local.test.menu"},
             {"name", "Menu"},
             {"executable", "/apps/menu"},
             {"policy", "accessory"}},
           J{{"pid", 104}, {"bundleId", "local.test.agent"}, {"executable", "/apps/agent"}, {"policy", "prohibited"}},
           J{{"pid", 105}, {"bundleId", "local.test.notes"}, {"name", "Notes"}, {"executable", "/apps/notes"}},
       })},
      {"windows", J::array({
                      J{{"id", 11}, {"pid", 101}, {"title", "a"}},
                      J{{"id", 12}, {"pid", 101}, {"title", "b"}},
                      J{{"id", 21}, {"pid", 102}, {"title", "inbox"}},
                      J{{"id", 31}, {"pid", 103}, {"title", "panel"}},
                      J{{"id", 32}, {"pid", 103}, {"title", "popover"}, {"subrole", "AXSystemDialog"}},
                      J{{"id", 41}, {"pid", 104}, {"title", "agent"}},
                      J{{"id", 51}, {"pid", 105}, {"title", "note"}},
                  })},
  };
}

class TrackingFixture : public ::testing::Test {
 protected:
  TrackingFixture() {
    plugins.load("hotkeys");
    plugins.load("favorites");
  }

  // Keys of `changes` replace those of the base scenario.
  void build(const nlohmann::json& changes = nlohmann::json::object(), int32_t ownPID = 999) {
    auto scenario = trackingScenario();
    for (auto it = changes.begin(); it != changes.end(); ++it) scenario[it.key()] = it.value();
    auto parsed = parseSimScenario(scenario.dump());
    ASSERT_TRUE(parsed.ok()) << parsed.error().describe();
    desktop = SimDesktop::create(std::move(parsed.value()), loop.clock(), [this](std::function<void()> work) {
      if (holdNotifications) return;  // the change happens unannounced
      loop.post(std::move(work));
    });
    settings = std::make_unique<SwitcherSettings>(prefs, plugins, session);
    Executors executors = exec.executors();
    Executors chosen{executors.main, executors.userInitiated, utilityOverride ? *utilityOverride : executors.utility,
                     executors.makeSerialQueue, parallelModeOverride.value_or(executors.parallelMode)};
    const WindowServer& windowServer = windowServerOverride ? *windowServerOverride : *desktop;
    SwitcherTrackingServices services{chosen, *desktop, *desktop, *desktop, windowServer, *settings, ownPID};
    tracking = SwitcherTracking::create(services, host);
  }

  // Brings an application to the front without an activation notification.
  void makeFrontmostQuietly(int32_t pid) {
    holdNotifications = true;
    desktop->activate(pid);
    holdNotifications = false;
  }
  // What the start sequence does with the trackers.
  void start() {
    tracking.recency->recordFrontmostApplication();
    tracking.recency->observeWorkspaceActivations();
    tracking.recency->observeWorkspaceSpaceChanges([this] { ++spaceChanges; });
    tracking.recency->observeApplicationTerminations();
  }

  void includeAccessoryApps(bool include) { prefs.set(SettingsKey::includeAccessoryApps, include); }
  void exclude(std::vector<std::string> bundles) {
    PreferenceValue::Array list;
    for (auto& b : bundles) list.emplace_back(b);
    prefs.set(SettingsKey::favoritesExcluded, list);
  }

  // Runs background jobs and due main-loop work until nothing is left; time
  // stands still.
  void settle() { exec.settle(); }
  // Moves virtual time, running what falls due; background jobs wait.
  void advance(double seconds) { loop.advance(seconds); }
  void advanceAndSettle(double seconds) {
    loop.advance(seconds);
    exec.settle();
  }

  RunningApplicationRef app(int32_t pid) const {
    for (auto& a : desktop->runningApplications())
      if (a->processIdentifier() == pid) return a;
    return nullptr;
  }
  // Ends `pid`'s process and starts another program under the same number,
  // as the system does when it reuses a process number; with `window`, the
  // newcomer opens a window of that id.
  RunningApplicationRef relaunchAsOtherProgram(int32_t pid, std::optional<uint32_t> window = std::nullopt) {
    desktop->exitProcess(pid);
    desktop->reusePid(pid, "/apps/other");
    SimAppSpec other;
    other.pid = pid;
    other.bundleId = "local.test.other";
    other.executable = "/apps/other";
    auto launched = desktop->launch(other);
    if (window) {
      SimWindowSpec spec;
      spec.id = *window;
      spec.pid = pid;
      desktop->addWindow(spec);
    }
    return launched;
  }
  ProcessIdentity identityOf(int32_t pid) const {
    TaskInfo info = desktop->taskInfo(pid).value();
    return ProcessIdentity{pid, info.effectiveUid, desktop->executablePath(pid).value_or(""), info.startSeconds,
                           info.startMicroseconds};
  }
  std::vector<uint32_t> recentWindowIDs() const {
    std::vector<uint32_t> ids;
    for (auto& e : tracking.focus->recentWindows) ids.push_back(e.id);
    return ids;
  }
  std::vector<uint32_t> cachedIDs(int32_t pid) const {
    std::vector<uint32_t> ids;
    auto it = tracking.cache->rememberedWindows.find(pid);
    if (it == tracking.cache->rememberedWindows.end()) return ids;
    for (auto& w : it->second) ids.push_back(w.id);
    return ids;
  }

  VirtualMainLoop loop;
  DeterministicExecutors exec{loop};
  MemoryPreferences prefs;
  test::MapPluginSettings plugins;
  FakeSession session;
  std::unique_ptr<SwitcherSettings> settings;
  RecordingTrackingHost host;
  std::shared_ptr<SimDesktop> desktop;
  SwitcherTracking tracking;
  // Replaces the utility queue for tests that finish jobs out of order.
  Executor* utilityOverride = nullptr;
  // Parallel maps on threads of their own, for tests whose readers wait.
  std::optional<ParallelMap::Mode> parallelModeOverride;
  const WindowServer* windowServerOverride = nullptr;
  bool holdNotifications = false;
  int spaceChanges = 0;
};

}  // namespace velkor::testing
