#include "WiredSwitcherRigSupport.h"

#include "spaces/SpaceMembershipReader.h"

namespace velkor::testing {

SwitcherProfile allWindows() {
  SwitcherProfile p;
  p.id = "test";
  p.layout = "default";
  p.windowFilter = "all";
  p.appScope = "all";
  return p;
}

WiredSwitcherRig::WiredSwitcherRig(WiredRigOptions options)
    : features(std::move(options.features)), profile_(std::move(options.profile)) {
  desktop = openSimDesktop(options.scenario, loop);
  if (options.behaviours) {
    behaviours = SimWindowBehaviours::create(desktop, loop);
  } else {
    overlay = SimAccessibilityOverlay::create(desktop);
  }
  panel.screen = desktop->screens().front();
  PluginSettingsSource& pluginSource = features ? *features : plugins;

  platform.emplace(SwitcherPlatform{workspace(), accessibility(), *desktop, *desktop, *desktop, desktop, nullptr, 1,
                                    {}, {}, {}});
  tracking = std::make_unique<SwitcherTrackingAdapter>(*platform, executors.executors(), preferences, pluginSource);
  search = std::make_unique<SessionSearch>(*desktop, workspace(), "en");
  port = std::make_unique<SwitcherActivationPort>(*tracking, search.get());
  if (options.makePanel) {
    ownPanel_ = options.makePanel(*this);
    controllerPanel = ownPanel_.get();
  }

  ActivationPeers peers;
  if (options.otherDesktops) {
    helper = std::make_unique<CountingHelper>(desktop);
    coldHost = std::make_unique<SwitcherColdSpaceHost>(controllerPanel);
    cold = ColdSpaceActivation::create(ColdSpacePlatform{accessibility(), *desktop, *desktop,
                                                         SpaceMembershipReader::create(desktop), *helper, desktop.get()},
                                       executors.executors(), *coldHost);
    peers.spaces = cold.get();
  }
  peers.panel = controllerPanel;
  peers.search = search.get();
  peers.browserTabs = options.browserTabs;
  port->browserTabs = options.browserTabs;
  search->setBrowserTabs(options.browserTabs);
  peers.switcher = port.get();
  peers.windowActions = &actionsPort;
  activation = ActivationController::create(
      {workspace(), accessibility(), *desktop, *desktop, *desktop, SpaceMembershipReader::create(desktop)},
      executors.executors(), peers, preferences);

  neighbours.panel = controllerPanel;
  neighbours.activation = activation.get();
  neighbours.search = search.get();
  neighbours.browserTabs = options.browserTabs;
  switcher =
      Switcher::create({}, preferences, pluginSource, *platform, executors.executors(), neighbours, *tracking);
  activation->attach(switcher);
  tracking->attach(switcher);
  search->attach(switcher);
  port->attach(switcher);

  SwitcherWindowActionPeers hostPeers;
  hostPeers.panel = controllerPanel;
  hostPeers.search = search.get();
  hostPeers.beep = [this] { ++beeps; };
  hostPeers.runAlert = std::move(options.runAlert);
  host = std::make_unique<SwitcherWindowActionHost>(preferences, std::move(hostPeers));
  host->attach(switcher, activation);
  actions = WindowActions::create(*host, {accessibility(), *desktop, *desktop, workspace()}, executors.executors());
  actionsPort.attach(actions);
  if (coldHost) coldHost->attach(switcher, activation, &actionsPort);
}

WiredSwitcherRig::~WiredSwitcherRig() {
  input.reset();
  actions.reset();
  switcher.reset();
  activation.reset();
  cold.reset();
  executors.settle();
  host.reset();
  coldHost.reset();
  ownPanel_.reset();
  tracking.reset();
}

Workspace& WiredSwitcherRig::workspace() const {
  if (behaviours) return *behaviours;
  return *desktop;
}

Accessibility& WiredSwitcherRig::accessibility() const {
  if (behaviours) return *behaviours;
  return *overlay;
}

void WiredSwitcherRig::attachInput(std::shared_ptr<SwitcherInputHost> host) {
  inputHost_ = std::move(host);
  input = SwitcherInput::create(switcher, workspace(), neighbours, *inputHost_);
}

void WiredSwitcherRig::run(double seconds) { runSimTime(loop, executors, *desktop, seconds); }

void WiredSwitcherRig::begin() {
  ASSERT_TRUE(switcher->begin(profile_, false, true, false, false));
  run(0.5);
  ASSERT_TRUE(switcher->session().windowsLoaded);
}

void WiredSwitcherRig::select(uint32_t windowID) {
  for (size_t step = 0; step < switcher->session().items.size(); ++step) {
    if (selected() == windowID) return;
    switcher->move(1);
  }
  FAIL() << "no row shows window " << windowID;
}

std::optional<uint32_t> WiredSwitcherRig::selected() const {
  const auto& s = switcher->session();
  if (s.index < 0 || static_cast<size_t>(s.index) >= s.items.size()) return std::nullopt;
  return s.items[static_cast<size_t>(s.index)].serverWindowID;
}

int32_t WiredSwitcherRig::frontmostPID() const {
  auto front = desktop->frontmostApplication();
  return front ? front->processIdentifier() : 0;
}

}  // namespace velkor::testing
