#include "AppRigSupport.h"

#include "spaces/SpaceMembershipReader.h"

namespace velkor::testing {

nlohmann::json twoDesktopScenario() {
  return {
      {"displays",
       {{{"id", 1},
         {"identifier", "D1"},
         {"bounds", {0, 0, 1440, 900}},
         {"spaces", {{{"id", 1}, {"type", 0}}, {{"id", 2}, {"type", 0}}}}}}},
      {"frontmost", 101},
      {"applications",
       {{{"pid", 101}, {"bundleId", "local.test.editor"}, {"name", "Editor"}, {"executable", "/usr/bin/editor"}},
        {{"pid", 102}, {"bundleId", "local.test.viewer"}, {"name", "Viewer"}, {"executable", "/usr/bin/viewer"}}}},
      {"windows",
       {{{"id", 1010}, {"pid", 101}, {"title", "notes.txt"}, {"spaces", {1}}, {"frame", {10, 40, 500, 400}}},
        {{"id", 1011}, {"pid", 101}, {"title", "todo.txt"}, {"spaces", {1}}, {"frame", {60, 80, 500, 400}}},
        {{"id", 1012}, {"pid", 101}, {"title", "Far away"}, {"spaces", {2}}, {"frame", {20, 50, 500, 400}}},
        {{"id", 1020}, {"pid", 102}, {"title", "photo.png"}, {"spaces", {1}}, {"frame", {300, 200, 400, 300}}}}}};
}

SwitcherProfile allWindowsProfile() {
  SwitcherProfile p;
  p.id = "test";
  p.layout = "default";
  p.windowFilter = "all";
  p.appScope = "all";
  p.modifiers = 0x100000;
  p.key = 48;
  return p;
}

AppRig::AppRig(const nlohmann::json& scenario, std::set<std::string> features) : plugins(std::move(features)) {
  auto parsed = parseSimScenario(scenario.dump());
  if (!parsed) throw std::runtime_error(parsed.error().describe());
  desktop = SimDesktop::create(std::move(parsed.value()), loop.virtualClock(),
                               [this](std::function<void()> work) { loop.post(std::move(work)); });
  behaviours = SimWindowBehaviours::create(desktop, loop);
  panel.screen = desktop->screens().front();

  platform.emplace(SwitcherPlatform{*behaviours, *behaviours, *desktop, *desktop, *desktop, desktop, nullptr, 1, {}, {}, {}});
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
  host = std::make_unique<SwitcherWindowActionHost>(preferences, std::move(hostPeers));
  host->attach(switcher, activation);
  actions = WindowActions::create(*host, {*behaviours, *desktop, *desktop, *behaviours}, executors.executors());
  actionsPort.attach(actions);

  inputHost = std::make_unique<SwivaneInputHost>(*desktop, [this](const Point& point) {
    panelQueries.push_back(point);
    return panelFrame;
  });
  inputHost->attach(activation, actions);
  input = SwitcherInput::create(switcher, *behaviours, neighbours, *inputHost);
}

AppRig::~AppRig() {
  input.reset();
  actions.reset();
  switcher.reset();
  activation.reset();
  executors.settle();
  host.reset();
  tracking.reset();
}

void AppRig::run(double seconds) {
  executors.settle();
  const int steps = static_cast<int>(seconds / 0.01 + 0.5);
  for (int i = 0; i < steps; ++i) {
    loop.advance(0.01);
    desktop->pump();
    executors.settle();
  }
}

void AppRig::begin() {
  ASSERT_TRUE(switcher->begin(allWindowsProfile(), false, true, false, false));
  run(0.5);
  ASSERT_TRUE(switcher->session.windowsLoaded);
}

void AppRig::select(uint32_t windowID) {
  for (size_t step = 0; step < switcher->session.items.size(); ++step) {
    const auto& s = switcher->session;
    if (s.index >= 0 && static_cast<size_t>(s.index) < s.items.size() &&
        s.items[static_cast<size_t>(s.index)].serverWindowID == windowID)
      return;
    switcher->move(1);
  }
  FAIL() << "no row shows window " << windowID;
}

int32_t AppRig::frontmostPID() const {
  auto front = desktop->frontmostApplication();
  return front ? front->processIdentifier() : 0;
}

bool AppRig::press(int64_t keyCode, const std::string& characters) {
  InputEvent event;
  event.type = InputEventType::keyDown;
  event.flags = 0x100000;
  event.keyCode = keyCode;
  event.charactersIgnoringModifiers = characters;
  return input->handle(InputEventType::keyDown, event);
}

}  // namespace velkor::testing
