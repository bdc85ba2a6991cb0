#include "WiredSwitcherRigSupport.h"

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
    : ownPreferences(options.preferences ? nullptr : std::make_unique<MemoryPreferences>()),
      preferences(options.preferences ? *options.preferences : *ownPreferences),
      features(std::move(options.features)),
      profile_(std::move(options.profile)),
      dropController_(std::move(options.dropController)) {
  desktop = openSimDesktop(options.scenario, loop);
  if (options.behaviours) {
    behaviours = SimWindowBehaviours::create(desktop, loop);
  } else {
    overlay = SimAccessibilityOverlay::create(desktop);
  }
  panel.screen = desktop->screens().front();
  PluginSettingsSource& pluginSource = features ? *features : plugins;

  platform.emplace(
      SwitcherPlatform{workspace(), accessibility(), *desktop, *desktop, *desktop, desktop, nullptr, 1, {}, {}, {}});
  if (options.otherDesktops) helper = std::make_unique<CountingHelper>(desktop);
  if (options.composeProgram) {
    composition_ = options.composeProgram(*this);
  } else {
    ownTracking_ =
        std::make_unique<SwitcherTrackingAdapter>(*platform, executors.executors(), preferences, pluginSource);
    tracking = ownTracking_.get();
    wireController(options, pluginSource);
  }
  port = wiring->activationPort.get();
  actionsPort = wiring->windowActionsPort.get();
  activation = wiring->activation;
  coldHost = wiring->coldHost.get();
  cold = wiring->coldSpaces;
  host = wiring->windowActionHost.get();
  actions = wiring->windowActions;
}

void WiredSwitcherRig::wireController(WiredRigOptions& options, PluginSettingsSource& pluginSource) {
  search = std::make_shared<SessionSearch>(*desktop, workspace(), "en");
  search->setBrowserTabs(options.browserTabs);
  wiring = std::make_shared<ActivationWiring>(ActivationWiringInputs{
      ActivationDesktop{workspace(), accessibility(), *desktop, *desktop, *desktop, *desktop, desktop},
      executors.executors(), preferences, *tracking, search.get(), controllerPanel, options.browserTabs, helper.get()});
  neighbours.panel = controllerPanel;
  neighbours.activation = wiring->activation.get();
  neighbours.search = search.get();
  neighbours.browserTabs = options.browserTabs;
  switcher = Switcher::create({}, preferences, pluginSource, *platform, executors.executors(), neighbours, *tracking);
  tracking->attach(switcher);
  search->attach(switcher);
  SwitcherWindowActionPeers hostPeers;
  hostPeers.runAlert = std::move(options.runAlert);
  wiring->attach(switcher, std::move(hostPeers));
}

WiredSwitcherRig::~WiredSwitcherRig() {
  input.reset();
  actions.reset();
  activation.reset();
  cold.reset();
  // The controller goes first, as in the program: its teardown still reaches
  // the activation.
  switcher.reset();
  if (dropController_) dropController_();
  executors.settle();
  wiring.reset();
  composition_.reset();
  ownTracking_.reset();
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
  ASSERT_TRUE(switcher->begin(profile_, {.reportMissingPermission = true}));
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
