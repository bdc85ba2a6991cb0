#pragma once
// Activation on a simulated desktop (with the behaviour overlay), virtual time
// and deterministic executors, attached to a real controller with a recording
// panel and port.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "activation/ActivationController.h"
#include "activation/ColdSpaceActivation.h"
#include "activation/SpaceSwitchHelper.h"
#include "activation/SwitcherColdSpaceHost.h"
#include "core/Switcher.h"
#include "foundation/DeterministicExecutors.h"
#include "foundation/VirtualMainLoop.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/sim/SimAccessibilityOverlay.h"
#include "platform/sim/SimDesktop.h"

namespace velkor::testing {

class ActivationPanel : public SwitcherPanelView {
 public:
  void showStatusToast(const std::string& message) override { toasts.push_back(message); }
  void orderOutPanel() override { ++orderOuts; }
  void orderOutMirrors() override { ++mirrorOrderOuts; }
  std::optional<Screen> switcherScreen() const override { return screen; }
  std::vector<std::string> toasts;
  int orderOuts = 0;
  int mirrorOrderOuts = 0;
  std::optional<Screen> screen;
};

class ActivationPort : public ActivationSwitcherPort {
 public:
  std::vector<RecentWindowEntry> recentWindows() const override { return history; }
  void rememberRecentWindow(const ProcessIdentity& process, uint32_t id, const AXElementRef& window) override {
    remembered.push_back(RecentWindowEntry{process, id, window});
  }
  void rememberApplicationUse(const RunningApplicationRef& app) override { usedApplications.push_back(app); }
  void finishBrowserTab(const BrowserBridgeResult& tab) override { finishedTabs.push_back(tab); }
  SearchChoiceHistory<LearnedSearchTarget>& searchChoices() override { return choices; }
  std::string locale() const override { return "en"; }
  Uuid searchPersistenceGeneration() const override { return generation; }
  bool moveToSwitcherDisplayEnabled() const override { return moveEnabled; }

  std::vector<RecentWindowEntry> history;
  std::vector<RecentWindowEntry> remembered;
  std::vector<RunningApplicationRef> usedApplications;
  std::vector<BrowserBridgeResult> finishedTabs;
  SearchChoiceHistory<LearnedSearchTarget> choices{64};
  Uuid generation = Uuid::random();
  bool moveEnabled = false;
};

class ActivationTabs : public SwitcherBrowserTabs {
 public:
  std::vector<BrowserBridgeResult> browserTabs(int32_t pid) const override {
    auto it = tabs.find(pid);
    return it == tabs.end() ? std::vector<BrowserBridgeResult>{} : it->second;
  }
  std::map<int32_t, std::vector<BrowserBridgeResult>> tabs;
};

class ActivationPluginSettings : public PluginSettingsSource {
 public:
  std::optional<PreferenceValue::Dictionary> feature(const std::string& id) const override {
    if (!features.contains(id)) return std::nullopt;
    return PreferenceValue::Dictionary{};
  }
  std::set<std::string> features{"search", "window-actions", "layouts"};
};

class RecordingWindowActions : public WindowActionsPort {
 public:
  void closeSelection(const WindowItem& row) override { closed.push_back(row); }
  void performWindowAction(WindowAction action, const WindowItem& target) override {
    performed.emplace_back(action, target);
  }
  std::vector<WindowItem> closed;
  std::vector<std::pair<WindowAction, WindowItem>> performed;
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

// `keys` over a scenario of one 1440x900 display with `spaces` Spaces (ids 1...).
nlohmann::json oneDisplayScenario(const nlohmann::json& keys, int spaces);
// A simulated desktop on the loop's virtual clock, posting to the loop.
std::shared_ptr<SimDesktop> openSimDesktop(const nlohmann::json& scenario, VirtualMainLoop& loop);
// Moves virtual time in 10 ms steps, pumping the desktop and running pool work
// between them.
void runSimTime(VirtualMainLoop& loop, DeterministicExecutors& executors, SimDesktop& desktop, double seconds);

struct ActivationRigOptions {
  // The other-desktop activation as the Spaces peer (`cold`, its desktop
  // switch counted by `helper`), window actions recorded in `actions`, and no
  // browser tabs.
  bool coldSpace = false;
};

// `scenario` keys replace those of a one-display, two-Space base scenario.
class ActivationRig {
 public:
  explicit ActivationRig(const nlohmann::json& scenario, ActivationRigOptions options = {});
  ~ActivationRig();

  // Moves virtual time in 10 ms steps, running pool work between them.
  void run(double seconds);
  // A window row as the enumeration would make it (identity, number).
  WindowItem windowRow(uint32_t windowId);
  WindowItem applicationRow(int32_t pid);
  RunningApplicationRef app(int32_t pid) const;
  int32_t frontmostPID() const;

  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  std::shared_ptr<SimDesktop> desktop;
  std::shared_ptr<SimAccessibilityOverlay> overlay;
  MemoryPreferences preferences;
  ActivationPluginSettings plugins;
  StandInTracking tracking;
  ActivationPanel panel;
  ActivationPort port;
  ActivationTabs tabs;
  RecordingWindowActions actions;
  std::unique_ptr<CountingHelper> helper;
  std::unique_ptr<SwitcherColdSpaceHost> host;
  std::shared_ptr<ColdSpaceActivation> cold;
  std::shared_ptr<ActivationController> activation;
  std::shared_ptr<Switcher> switcher;
};

// A scenario with regular applications 101, 102, ... each with `windowsPerApp`
// windows (ids pid*10 + k), application 101 frontmost.
nlohmann::json appsScenario(int apps, int windowsPerApp);

}  // namespace velkor::testing
