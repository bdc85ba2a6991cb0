// A persistent close belongs to the session that asked for it: when the
// controller ends that session by itself (Escape, a click outside the panel,
// a commit), the window actions hear of it through the program's
// onActiveChanged hook and drop the pending close, so the same session
// reopened (as after a zoom) can close that window again.
#include <memory>

#include "ActivationRigSupport.h"
#include "activation/SwitcherActivationAdapters.h"
#include "activation/WindowActions.h"
#include "core/SessionSearch.h"
#include "core/SwitcherInput.h"
#include "core/SwitcherTrackingAdapter.h"
#include "platform/sim/SimWindowBehaviours.h"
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

// The program's wiring over application behaviours (close buttons that raise
// a save sheet), with the keyboard and mouse reaching the controller.
class SessionRig {
 public:
  SessionRig() {
    nlohmann::json scenario = appsScenario(2, 2);
    scenario["displays"] = {{{"id", 1}, {"identifier", "D1"}, {"bounds", {0, 0, 1440, 900}},
                             {"spaces", {{{"id", 1}, {"type", 0}}}}}};
    auto parsed = parseSimScenario(scenario.dump());
    if (!parsed) throw std::runtime_error(parsed.error().describe());
    desktop = SimDesktop::create(std::move(parsed.value()), loop.virtualClock(),
                                 [this](std::function<void()> work) { loop.post(std::move(work)); });
    behaviours = SimWindowBehaviours::create(desktop, loop);
    panel.screen = desktop->screens().front();

    platform.emplace(
        SwitcherPlatform{*behaviours, *behaviours, *desktop, *desktop, *desktop, desktop, nullptr, 1, {}, {}, {}});
    tracking = std::make_unique<SwitcherTrackingAdapter>(*platform, executors.executors(), preferences, plugins);
    search = std::make_unique<SessionSearch>(*desktop, *behaviours, "en");
    port = std::make_unique<SwitcherActivationPort>(*tracking, search.get());

    ActivationPeers peers;
    peers.panel = &panel;
    peers.search = search.get();
    peers.switcher = port.get();
    peers.windowActions = &actionsPort;
    activation = ActivationController::create(
        {*behaviours, *behaviours, *desktop, *desktop, *desktop, SpaceMembershipReader::create(desktop)},
        executors.executors(), peers, preferences);

    neighbours.panel = &panel;
    neighbours.activation = activation.get();
    neighbours.search = search.get();
    switcher = Switcher::create({}, preferences, plugins, *platform, executors.executors(), neighbours, *tracking);
    switcher->accessibilityTrusted = [] { return true; };
    activation->attach(switcher);
    tracking->attach(switcher);
    search->attach(switcher);
    port->attach(switcher);
    input = SwitcherInput::create(switcher, *behaviours, neighbours, inputHost);

    SwitcherWindowActionPeers hostPeers;
    hostPeers.panel = &panel;
    hostPeers.search = search.get();
    host = std::make_unique<SwitcherWindowActionHost>(preferences, std::move(hostPeers));
    host->attach(switcher, activation);
    actions = WindowActions::create(*host, {*behaviours, *desktop, *desktop, *behaviours}, executors.executors());
    actionsPort.attach(actions);
    // As the program's hook does, beside its keyboard grab.
    switcher->onActiveChanged = [this](bool active) { actionsPort.switcherActiveChanged(active); };
  }

  ~SessionRig() {
    input.reset();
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

  // A persistent session that keeps the switcher open after a close.
  void beginPersistent() {
    preferences.set(SettingsKey::keepOpenAfterClose, PreferenceValue(true));
    ASSERT_TRUE(switcher->begin(allWindows(), false, true, false, false));
    run(0.5);
    ASSERT_TRUE(switcher->session.windowsLoaded);
    switcher->session.sessionPersistent = true;
  }

  WindowItem row(uint32_t windowID) const {
    for (const auto& item : switcher->session.items)
      if (item.serverWindowID == windowID) return item;
    ADD_FAILURE() << "no row shows window " << windowID;
    return {};
  }

  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  std::shared_ptr<SimDesktop> desktop;
  std::shared_ptr<SimWindowBehaviours> behaviours;
  MemoryPreferences preferences;
  ActivationPluginSettings plugins;
  ActivationPanel panel;
  std::optional<SwitcherPlatform> platform;
  std::unique_ptr<SwitcherTrackingAdapter> tracking;
  std::unique_ptr<SessionSearch> search;
  std::unique_ptr<SwitcherActivationPort> port;
  ActivationWindowActionsPort actionsPort;
  std::shared_ptr<ActivationController> activation;
  SwitcherNeighbours neighbours;
  std::shared_ptr<Switcher> switcher;
  SwitcherInputHost inputHost;
  std::shared_ptr<SwitcherInput> input;
  std::unique_ptr<SwitcherWindowActionHost> host;
  std::shared_ptr<WindowActions> actions;
};

TEST(SessionEndSimTest, EndingTheSessionByItselfDropsItsPendingCloses) {
  struct Case {
    const char* how;
    std::function<void(SessionRig&)> end;
  };
  const Case cases[] = {
      {"Escape",
       [](SessionRig& rig) {
         InputEvent escape;
         escape.type = InputEventType::keyDown;
         escape.keyCode = 53;
         rig.input->handle(InputEventType::keyDown, escape);
       }},
      {"a click outside the panel",
       [](SessionRig& rig) {
         InputEvent down;
         down.type = InputEventType::leftMouseDown;
         rig.input->handle(InputEventType::leftMouseDown, down);
       }},
      {"a commit", [](SessionRig& rig) { rig.activation->finish(true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    SessionRig rig;
    rig.behaviours->setCloseBehaviour(1010, SimCloseBehaviour::savePrompt);
    rig.beginPersistent();
    const WindowItem target = rig.row(1010);
    const Uuid session = rig.switcher->session.sessionID;

    // The press is accepted (a save sheet opens) and the close is watched.
    rig.actions->performWindowAction("w", target);
    rig.run(0.05);
    ASSERT_EQ(rig.behaviours->closePresses(1010), 1);
    ASSERT_TRUE(rig.actions->persistentClosePending(WindowActions::closeKey(target)));

    c.end(rig);
    ASSERT_FALSE(rig.switcher->active());

    // The same session back on screen, as a zoom's restore brings it: the
    // old close is not pending there, so asking again presses again.
    rig.switcher->setActive(true);
    ASSERT_EQ(rig.switcher->session.sessionID, session);
    EXPECT_FALSE(rig.actions->persistentClosePending(WindowActions::closeKey(target)));
    rig.behaviours->closeSheet(1010);
    rig.actions->performWindowAction("w", rig.row(1010));
    rig.run(0.05);
    EXPECT_EQ(rig.behaviours->closePresses(1010), 2);
  }
}

TEST(SessionEndSimTest, OpeningASessionKeepsTheWindowActionsState) {
  SessionRig rig;
  rig.behaviours->setCloseBehaviour(1010, SimCloseBehaviour::savePrompt);
  rig.beginPersistent();
  const WindowItem target = rig.row(1010);
  rig.actions->performWindowAction("w", target);
  rig.run(0.05);
  // Only an end is news to the window actions: a repeated "opened" leaves the
  // close in flight.
  rig.actionsPort.switcherActiveChanged(true);
  EXPECT_TRUE(rig.actions->persistentClosePending(WindowActions::closeKey(target)));
}

}  // namespace
}  // namespace velkor::testing
