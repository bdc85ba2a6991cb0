#pragma once
// The other-desktop activation on the simulated desktop, virtual time, wired
// as the program wires it: the activation controller with the cold activation
// as its Spaces peer, the controller, and the window actions recorded.
//
// The desktop: one display with desktops 1 (shown) and 2. App0 (pid 101) has
// "Front" (1010) on desktop 1 and "Away" (1011) on desktop 2; App1 (pid 102)
// has 1020 on desktop 1.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ActivationRigSupport.h"
#include "activation/ColdSpaceActivation.h"
#include "activation/SpaceSwitchHelper.h"
#include "activation/SwitcherColdSpaceHost.h"
#include "model/ProcessIdentityResolver.h"

namespace velkor::testing {

class RecordingWindowActions : public WindowActionsPort {
 public:
  void closeSelection(const WindowItem& row) override { closed.push_back(row); }
  void performWindowAction(const std::string& key, const WindowItem& target) override {
    performed.emplace_back(key, target);
  }
  std::vector<WindowItem> closed;
  std::vector<std::pair<std::string, WindowItem>> performed;
};

// The desktop switch as the program does it, or (switching off) a desktop that
// accepts the request and never shows the Space.
class CountingHelper : public ColdSpaceHelper {
 public:
  explicit CountingHelper(std::shared_ptr<SpacesSource> spaces) : inner(std::move(spaces)) {}
  bool open(const RunningApplicationRef& app, uint64_t space) override {
    ++opens;
    spaces.push_back(space);
    return switching ? inner.open(app, space) : true;
  }
  void close() override {
    ++closes;
    inner.close();
  }
  SpaceSwitchHelper inner;
  bool switching = true;
  int opens = 0;
  int closes = 0;
  std::vector<uint64_t> spaces;
};

// Every answer a completion got, in order.
struct Answers {
  std::vector<std::optional<WindowItem>> got;
  SpaceServices::Resolution completion() {
    return [this](std::optional<WindowItem> row) { got.push_back(std::move(row)); };
  }
};

inline nlohmann::json coldScenario() {
  return {
      {"applications",
       {{{"pid", 101}, {"bundleId", "local.test.App0"}, {"name", "App0"}, {"executable", "/usr/bin/App0"}},
        {{"pid", 102}, {"bundleId", "local.test.App1"}, {"name", "App1"}, {"executable", "/usr/bin/App1"}}}},
      {"windows",
       {{{"id", 1010}, {"pid", 101}, {"title", "Front"}, {"spaces", {1}}, {"frame", {10, 30, 600, 400}}},
        {{"id", 1011},
         {"pid", 101},
         {"title", "Away"},
         {"spaces", {2}},
         {"frame", {100, 120, 640, 480}},
         {"document", "file:///home/u/away.txt"}},
        {{"id", 1020}, {"pid", 102}, {"title", "Other"}, {"spaces", {1}}, {"frame", {30, 50, 600, 400}}}}},
      {"frontmost", 101},
  };
}

class ColdRig {
 public:
  explicit ColdRig(const nlohmann::json& scenario = coldScenario()) {
    nlohmann::json base = {
        {"displays",
         {{{"id", 1},
           {"identifier", "D1"},
           {"bounds", {0, 0, 1440, 900}},
           {"spaces", {{{"id", 1}, {"type", 0}}, {{"id", 2}, {"type", 0}}}}}}},
    };
    for (auto it = scenario.begin(); it != scenario.end(); ++it) base[it.key()] = it.value();
    auto parsed = parseSimScenario(base.dump());
    if (!parsed) throw std::runtime_error(parsed.error().describe());
    desktop = SimDesktop::create(std::move(parsed.value()), loop.virtualClock(),
                                 [this](std::function<void()> work) { loop.post(std::move(work)); });
    overlay = SimAccessibilityOverlay::create(desktop);
    panel.screen = desktop->screens().front();
    helper = std::make_unique<CountingHelper>(desktop);

    host = std::make_unique<SwitcherColdSpaceHost>(&panel);
    cold = ColdSpaceActivation::create(
        ColdSpacePlatform{*overlay, *desktop, *desktop, SpaceMembershipReader::create(desktop), *helper},
        executors.executors(), *host);
    ActivationPlatform platform{*desktop, *overlay, *desktop, *desktop, *desktop, SpaceMembershipReader::create(desktop)};
    ActivationPeers peers;
    peers.panel = &panel;
    peers.switcher = &port;
    peers.spaces = cold.get();
    peers.windowActions = &actions;
    activation = ActivationController::create(std::move(platform), executors.executors(), peers, preferences);

    SwitcherPlatform switcherPlatform{*desktop, *overlay, *desktop, *desktop, *desktop, desktop, nullptr, 1, {}, {}, {}};
    SwitcherNeighbours neighbours;
    neighbours.panel = &panel;
    neighbours.activation = activation.get();
    switcher = Switcher::create({}, preferences, plugins, std::move(switcherPlatform), executors.executors(),
                                neighbours, tracking);
    activation->attach(switcher);
    host->attach(switcher, activation, &actions);
  }

  ~ColdRig() {
    switcher.reset();
    activation.reset();
    cold.reset();
    executors.settle();
  }

  // Moves virtual time in 10 ms steps, running pool work between them.
  void run(double seconds) {
    executors.settle();
    const int steps = static_cast<int>(seconds / 0.01 + 0.5);
    for (int i = 0; i < steps; ++i) {
      loop.advance(0.01);
      desktop->pump();
      executors.settle();
    }
  }

  RunningApplicationRef app(int32_t pid) const {
    for (const auto& a : desktop->runningApplications())
      if (a->processIdentifier() == pid) return a;
    return nullptr;
  }
  ProcessIdentity identity(int32_t pid) const { return *ProcessIdentityResolver::identity(*desktop, pid, std::nullopt); }
  // The row's record of "Away" as the session's enumeration made it.
  static ColdWindowCandidate away() { return ColdWindowCandidate{1011, "Away", Rect{{100, 120}, {640, 480}}, 2}; }
  std::vector<uint64_t> shown() const { return desktop->currentSpaces(); }

  // Activates "Away" of App0 with the given action, completion and expectations.
  void activate(ColdWindowAction action, SpaceServices::Resolution completion,
                std::optional<ColdWindowCandidate> expected = away(),
                std::optional<std::string> expectedDocument = std::nullopt, uint32_t windowID = 1011) {
    cold->activateColdSpaceWindow(app(101), identity(101), windowID, expected, expectedDocument, action,
                                  std::move(completion));
  }

  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  std::shared_ptr<SimDesktop> desktop;
  std::shared_ptr<SimAccessibilityOverlay> overlay;
  MemoryPreferences preferences;
  ActivationPluginSettings plugins;
  StandInTracking tracking;
  ActivationPanel panel;
  ActivationPort port;
  RecordingWindowActions actions;
  std::unique_ptr<CountingHelper> helper;
  std::unique_ptr<SwitcherColdSpaceHost> host;
  std::shared_ptr<ColdSpaceActivation> cold;
  std::shared_ptr<ActivationController> activation;
  std::shared_ptr<Switcher> switcher;
};

}  // namespace velkor::testing
