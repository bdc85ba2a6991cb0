// A real controller, activation controller and window actions joined by the
// adapters, on the simulated desktop: a session begun and committed there
// activates the chosen window, and a window action on the selected row
// changes it there.
#include <memory>

#include "ActivationRigSupport.h"
#include "activation/SwitcherActivationAdapters.h"
#include "activation/WindowActions.h"
#include "core/SessionSearch.h"
#include "core/SwitcherTrackingAdapter.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor::testing {
namespace {

SwitcherProfile allWindows() {
  SwitcherProfile p;
  p.id = "test";
  p.layout = "default";
  p.windowFilter = "all";
  p.appScope = "all";
  return p;
}

// Wired as the program wires them, with the real trackers and search.
class WiredRig {
 public:
  explicit WiredRig(nlohmann::json scenario) {
    nlohmann::json base = {
        {"displays", {{{"id", 1}, {"identifier", "D1"}, {"bounds", {0, 0, 1440, 900}},
                       {"spaces", {{{"id", 1}, {"type", 0}}}}}}},
    };
    for (auto it = scenario.begin(); it != scenario.end(); ++it) base[it.key()] = it.value();
    auto parsed = parseSimScenario(base.dump());
    if (!parsed) throw std::runtime_error(parsed.error().describe());
    desktop = SimDesktop::create(std::move(parsed.value()), loop.virtualClock(),
                                 [this](std::function<void()> work) { loop.post(std::move(work)); });
    overlay = SimAccessibilityOverlay::create(desktop);
    panel.screen = desktop->screens().front();

    platform.emplace(SwitcherPlatform{*desktop, *overlay, *desktop, *desktop, *desktop, desktop, nullptr, 1, {}, {}, {}});
    tracking = std::make_unique<SwitcherTrackingAdapter>(*platform, executors.executors(), preferences, plugins);
    search = std::make_unique<SessionSearch>(*desktop, *desktop, "en");
    port = std::make_unique<SwitcherActivationPort>(*tracking, search.get());

    ActivationPeers peers;
    peers.panel = &panel;
    peers.search = search.get();
    peers.switcher = port.get();
    peers.windowActions = &actionsPort;
    activation = ActivationController::create(
        {*desktop, *overlay, *desktop, *desktop, *desktop, SpaceMembershipReader::create(desktop)},
        executors.executors(), peers, preferences);

    SwitcherNeighbours neighbours;
    neighbours.panel = &panel;
    neighbours.activation = activation.get();
    neighbours.search = search.get();
    switcher = Switcher::create({}, preferences, plugins, *platform, executors.executors(), neighbours, *tracking);
    activation->attach(switcher);
    tracking->attach(switcher);
    search->attach(switcher);
    port->attach(switcher);

    SwitcherWindowActionPeers hostPeers;
    hostPeers.panel = &panel;
    hostPeers.search = search.get();
    hostPeers.beep = [this] { ++beeps; };
    host = std::make_unique<SwitcherWindowActionHost>(preferences, std::move(hostPeers));
    host->attach(switcher, activation);
    actions = WindowActions::create(*host, {*overlay, *desktop, *desktop, *desktop}, executors.executors());
    actionsPort.attach(actions);
  }

  ~WiredRig() {
    actions.reset();
    switcher.reset();
    activation.reset();
    executors.settle();
    host.reset();
    tracking.reset();
  }

  void run(double seconds) {
    executors.settle();
    const int steps = static_cast<int>(seconds / 0.01 + 0.5);
    for (int i = 0; i < steps; ++i) {
      loop.advance(0.01);
      desktop->pump();
      executors.settle();
    }
  }

  // Opens a session and waits for its windows.
  void begin() {
    ASSERT_TRUE(switcher->begin(allWindows(), false, true, false, false));
    run(0.5);
    ASSERT_TRUE(switcher->session.windowsLoaded);
  }

  // Moves the selection forward to the row of this window.
  void select(uint32_t windowID) {
    for (size_t step = 0; step < switcher->session.items.size(); ++step) {
      if (selected() == windowID) return;
      switcher->move(1);
    }
    FAIL() << "no row shows window " << windowID;
  }

  std::optional<uint32_t> selected() const {
    const auto& s = switcher->session;
    if (s.index < 0 || static_cast<size_t>(s.index) >= s.items.size()) return std::nullopt;
    return s.items[static_cast<size_t>(s.index)].serverWindowID;
  }

  int32_t frontmostPID() const {
    auto front = desktop->frontmostApplication();
    return front ? front->processIdentifier() : 0;
  }

  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  std::shared_ptr<SimDesktop> desktop;
  std::shared_ptr<SimAccessibilityOverlay> overlay;
  MemoryPreferences preferences;
  ActivationPluginSettings plugins;
  ActivationPanel panel;
  std::optional<SwitcherPlatform> platform;
  std::unique_ptr<SwitcherTrackingAdapter> tracking;
  std::unique_ptr<SessionSearch> search;
  std::unique_ptr<SwitcherActivationPort> port;
  ActivationWindowActionsPort actionsPort;
  std::shared_ptr<ActivationController> activation;
  std::shared_ptr<Switcher> switcher;
  std::unique_ptr<SwitcherWindowActionHost> host;
  std::shared_ptr<WindowActions> actions;
  int beeps = 0;
};

TEST(SwitcherCommitSimTest, CommitActivatesTheSelectedWindowOfTheOtherApplication) {
  WiredRig rig(appsScenario(2, 2));
  rig.begin();
  rig.select(1021);
  ASSERT_EQ(rig.frontmostPID(), 101);

  SwitcherActivation* commit = rig.activation.get();
  commit->finish(true);
  EXPECT_FALSE(rig.switcher->active());
  EXPECT_GE(rig.panel.orderOuts, 1);
  rig.run(1.0);

  EXPECT_EQ(rig.frontmostPID(), 102);
  EXPECT_EQ(rig.desktop->focusedWindowOf(102), 1021u);
  EXPECT_TRUE(rig.panel.toasts.empty()) << rig.panel.toasts.front();
  // The confirmed activation reached the focused-window history through the port.
  auto recent = rig.port->recentWindows();
  ASSERT_FALSE(recent.empty());
  EXPECT_EQ(recent.front().id, 1021u);
  EXPECT_EQ(recent.front().process.pid, 102);
}

TEST(SwitcherCommitSimTest, SearchedCommitTeachesTheSessionSearch) {
  WiredRig rig(appsScenario(2, 2));
  rig.preferences.set(SettingsKey::rememberChoices, PreferenceValue(true));
  rig.begin();
  auto& s = *rig.switcher;
  s.search.searching = true;
  s.search.searchText = "app1";
  rig.search->updateSearch(false);
  rig.select(1021);
  ASSERT_TRUE(s.search.searchMatched);

  rig.activation->finish(false);
  rig.run(1.0);
  ASSERT_EQ(rig.desktop->focusedWindowOf(102), 1021u);
  // The choice lands in the search the next session ranks with.
  auto learned = rig.search->searchChoices().choice("app1", rig.search->locale());
  ASSERT_TRUE(learned);
  const auto* row = std::get_if<WindowItem>(&*learned);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->serverWindowID, 1021u);
}

TEST(SwitcherCommitSimTest, MinimizeOnTheSelectedRowMinimizesItAndEndsTheSession) {
  WiredRig rig(appsScenario(2, 2));
  rig.begin();
  rig.select(1011);

  rig.actions->performWindowAction("m");
  EXPECT_FALSE(rig.switcher->active());
  EXPECT_GE(rig.panel.orderOuts, 1);
  rig.run(1.0);

  EXPECT_TRUE(rig.desktop->window(1011)->minimized);
  EXPECT_FALSE(rig.desktop->window(1010)->minimized);
  EXPECT_TRUE(rig.panel.toasts.empty()) << rig.panel.toasts.front();
}

TEST(SwitcherCommitSimTest, ThumbnailMinimizeKeepsAPersistentSessionAndMarksTheRow) {
  WiredRig rig(appsScenario(2, 2));
  // A persistent switcher that stays open after a minimize.
  rig.preferences.set(SettingsKey::afterMinimizeSelection, PreferenceValue(std::string("retain")));
  rig.begin();
  rig.switcher->session.sessionPersistent = true;
  rig.select(1020);
  const int at = rig.switcher->session.index;
  const WindowItem row = rig.switcher->session.items[static_cast<size_t>(at)];

  // The panel's hover button reaches the window actions through the port.
  rig.activation->clickThumbnailAction(TargetButton{row, rig.switcher->session.sessionID, "t"});
  rig.run(1.0);

  EXPECT_TRUE(rig.desktop->window(1020)->minimized);
  EXPECT_TRUE(rig.switcher->active());
  EXPECT_TRUE(rig.switcher->session.items[static_cast<size_t>(at)].minimized);
  EXPECT_EQ(rig.switcher->session.index, at) << "the selection stays on the row";
  EXPECT_EQ(rig.panel.orderOuts, 0);
  EXPECT_TRUE(rig.panel.toasts.empty()) << rig.panel.toasts.front();
}

TEST(SwitcherCommitSimTest, MoveToTheSwitcherDisplayFollowsTheDisplayFeatureAndPreference) {
  struct Case {
    bool feature;
    bool preference;
    bool expected;
  };
  for (const Case c : {Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
    WiredRig rig(appsScenario(1, 1));
    if (c.feature) rig.plugins.features.insert("display");
    rig.preferences.set(SettingsKey::moveToSwitcherDisplay, PreferenceValue(c.preference));
    EXPECT_EQ(rig.port->moveToSwitcherDisplayEnabled(), c.expected) << c.feature << c.preference;
  }
}

TEST(SwitcherCommitSimTest, AdaptersWithoutTheirPeersAnswerAsIfNoSessionWereOpen) {
  WiredRig rig(appsScenario(1, 1));
  rig.begin();
  rig.actions.reset();
  rig.switcher.reset();
  rig.activation.reset();
  rig.executors.settle();

  EXPECT_FALSE(rig.host->active());
  EXPECT_TRUE(rig.host->items().empty());
  EXPECT_EQ(rig.host->windowFilter(), "all");
  EXPECT_FALSE(rig.host->targetIsFrontmost(WindowItem{}));
  EXPECT_EQ(rig.host->activationGeneration(), rig.host->activationGeneration());
  EXPECT_FALSE(rig.port->moveToSwitcherDisplayEnabled());
  // Clicks that reach a gone window-action object do nothing.
  rig.actionsPort.performWindowAction("m", WindowItem{});
  bool zoomed = true;
  rig.host->zoomFocusedWindow(WindowItem{}, [&](bool ok) { zoomed = ok; });
  EXPECT_FALSE(zoomed);
}

}  // namespace
}  // namespace velkor::testing
