/*
 * Builds simulated desktops from JSON scenarios and wires a real activation controller and
 * switcher to them for tests. A scenario is merged over a base display, parsed into a desktop on
 * the virtual clock, and then shared by the rig's platform structs. Time moves only when a test
 * runs it, in small steps that alternate between the loop, the desktop and the executors. The row
 * builders turn the desktop's windows and applications into the items the switcher would act on.
 */
#include "ActivationRigSupport.h"

#include "model/ProcessIdentityResolver.h"

namespace velkor::testing {

// The merge is by top-level key: a "displays" entry in keys replaces the whole base display, its
// Spaces included, rather than adding to it.
nlohmann::json oneDisplayScenario(const nlohmann::json& keys, int spaces) {
  nlohmann::json spaceList = nlohmann::json::array();
  for (int id = 1; id <= spaces; ++id) spaceList.push_back({{"id", id}, {"type", 0}});
  nlohmann::json scenario = {
      {"displays", {{{"id", 1}, {"identifier", "D1"}, {"bounds", {0, 0, 1440, 900}}, {"spaces", spaceList}}}},
  };
  for (auto it = keys.begin(); it != keys.end(); ++it) scenario[it.key()] = it.value();
  return scenario;
}

// A scenario that does not parse throws with the parser's own description. The desktop keeps a
// callback that refers to the loop, so the loop must outlive it.
std::shared_ptr<SimDesktop> openSimDesktop(const nlohmann::json& scenario, VirtualMainLoop& loop) {
  auto parsed = parseSimScenario(scenario.dump());
  if (!parsed) throw std::runtime_error(parsed.error().describe());
  return SimDesktop::create(std::move(parsed.value()), loop.virtualClock(),
                            [&loop](std::function<void()> work) { loop.post(std::move(work)); });
}

void runSimTime(VirtualMainLoop& loop, DeterministicExecutors& executors, SimDesktop& desktop, double seconds) {
  // Work queued before the call runs before the clock moves.
  executors.settle();
  // Rounds to the nearest step: 0.5 s gives 50 steps, 0.014 s gives one, and 0.004 s gives none.
  const int steps = static_cast<int>(seconds / 0.01 + 0.5);
  for (int i = 0; i < steps; ++i) {
    loop.advance(0.01);
    desktop.pump();
    // Settling inside the loop lets work released by one step finish before the next 10 ms pass.
    executors.settle();
  }
}

// The controller and the switcher need each other, so the controller is created first, handed to
// the switcher as a neighbour, and only then attached to it. The peers are pointers to members of
// the rig, which is why the rig has to outlive both.
ActivationRig::ActivationRig(const nlohmann::json& scenario, ActivationRigOptions options) {
  desktop = openSimDesktop(oneDisplayScenario(scenario, 2), loop);
  overlay = SimAccessibilityOverlay::create(desktop);
  panel.screen = desktop->screens().front();

  ActivationPlatform platform{*desktop, *overlay, *desktop, *desktop, *desktop, SpaceMembershipReader::create(desktop)};
  ActivationPeers peers;
  peers.panel = &panel;
  peers.switcher = &port;
  SwitcherNeighbours neighbours;
  if (options.coldSpace) {
    helper = std::make_unique<CountingHelper>(desktop);
    // The host starts with the panel alone; the switcher and the controller do not exist yet and
    // are attached at the end of the constructor.
    host = std::make_unique<SwitcherColdSpaceHost>(&panel);
    cold = ColdSpaceActivation::create(
        ColdSpacePlatform{*overlay, *desktop, *desktop, SpaceMembershipReader::create(desktop), *helper},
        executors.executors(), *host);
    peers.spaces = cold.get();
    peers.windowActions = &actions;
  } else {
    peers.browserTabs = &tabs;
    neighbours.browserTabs = &tabs;
  }
  activation = ActivationController::create(std::move(platform), executors.executors(), peers, preferences);

  SwitcherPlatform switcherPlatform{*desktop, *overlay, *desktop, *desktop, *desktop, desktop, nullptr, 1, {}, {}, {}};
  neighbours.panel = &panel;
  neighbours.activation = activation.get();
  switcher = Switcher::create({}, preferences, plugins, std::move(switcherPlatform), executors.executors(), neighbours,
                              tracking);
  activation->attach(switcher);
  if (host) host->attach(switcher, activation, &actions);
}

// Drops the rig's references to the switcher and the controllers first, then settles leftover work
// while the desktop, the panel and the loop are still there.
ActivationRig::~ActivationRig() {
  switcher.reset();
  activation.reset();
  cold.reset();
  executors.settle();
}

void ActivationRig::run(double seconds) { runSimTime(loop, executors, *desktop, seconds); }

RunningApplicationRef ActivationRig::app(int32_t pid) const {
  for (const auto& a : desktop->runningApplications()) {
    if (a->processIdentifier() == pid) return a;
  }
  return nullptr;
}

int32_t ActivationRig::frontmostPID() const {
  auto front = desktop->frontmostApplication();
  return front ? front->processIdentifier() : 0;
}

// The window must exist on the desktop, since its state is used unchecked. The element comes from
// the overlay, so actions on the row go through the overlay's behaviour, while the document is
// read from the desktop's own element and stays unset when that read gives no string.
WindowItem ActivationRig::windowRow(uint32_t windowId) {
  auto state = desktop->window(windowId);
  WindowItem row;
  row.app = app(state->pid);
  row.window = overlay->windowElement(windowId);
  row.title = state->title.string() ? *state->title.string() : "";
  row.minimized = state->minimized;
  row.processIdentity = ProcessIdentityResolver::identity(*desktop, state->pid, std::nullopt);
  row.serverWindowID = windowId;
  if (auto doc = desktop->windowElement(windowId)->copyAttribute(ax::document); doc && doc.value().string()) {
    row.document = *doc.value().string();
  }
  return row;
}

// A row with no window element and no window number; an unknown pid gives a null application and
// an empty title.
WindowItem ActivationRig::applicationRow(int32_t pid) {
  WindowItem row;
  row.app = app(pid);
  row.title = row.app && row.app->localizedName() ? *row.app->localizedName() : "";
  row.processIdentity = ProcessIdentityResolver::identity(*desktop, pid, std::nullopt);
  return row;
}

// With two applications of two windows the pids are 101 and 102 and the window ids 1010, 1011,
// 1020 and 1021. More than ten windows per application would make ids collide, as 101*10 + 10 is
// also 102*10 + 0.
nlohmann::json appsScenario(int apps, int windowsPerApp) {
  nlohmann::json applications = nlohmann::json::array();
  nlohmann::json windows = nlohmann::json::array();
  for (int a = 0; a < apps; ++a) {
    const int pid = 101 + a;
    const std::string name = "App" + std::to_string(a);
    applications.push_back({{"pid", pid},
                            {"bundleId", "local.test." + name},
                            {"name", name},
                            {"executable", "/usr/bin/" + name},
                            {"latency", 0.01}});
    for (int w = 0; w < windowsPerApp; ++w) {
      windows.push_back({{"id", pid * 10 + w},
                         {"pid", pid},
                         {"title", name + "-w" + std::to_string(w)},
                         {"document", "file:///home/u/" + name + std::to_string(w) + ".txt"},
                         {"frame", {20 * w + 10 * a, 30 + 10 * w, 600, 400}}});
    }
  }
  return {{"applications", applications}, {"windows", windows}, {"frontmost", 101}};
}

}  // namespace velkor::testing
