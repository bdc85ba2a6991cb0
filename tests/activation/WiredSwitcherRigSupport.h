#pragma once
// The program's wiring on the simulated desktop, virtual time: the real
// controller with its trackers and search, the activation controller with its
// ports, and the window actions, joined by the adapters. Keyboard input is
// attached on request.
#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ActivationRigSupport.h"
#include "activation/ActivationWiring.h"
#include "activation/SwitcherActivationAdapters.h"
#include "activation/WindowActions.h"
#include "core/SessionSearch.h"
#include "core/SwitcherInput.h"
#include "core/SwitcherTrackingAdapter.h"
#include "platform/sim/SimWindowBehaviours.h"

namespace velkor::testing {

class WiredSwitcherRig;

// Every window of every application, no shortcut.
SwitcherProfile allWindows();

struct WiredRigOptions {
  // The whole scenario; oneDisplayScenario() adds a display.
  nlohmann::json scenario = oneDisplayScenario(appsScenario(2, 2), 1);
  // Applications whose windows behave (close buttons, save sheets) as the
  // workspace and Accessibility of everything; the plain overlay otherwise.
  bool behaviours = false;
  // The features the controller sees; the rig's `plugins` when null.
  std::shared_ptr<PluginSettingsSource> features;
  // What begin() opens.
  SwitcherProfile profile = allWindows();
  // The other-desktop activation as the activation's Spaces peer (`cold`,
  // its desktop switch counted by `helper`), with the displays of display moves.
  bool otherDesktops = false;
  // The browser tabs the program composes (search rows, tray rows, commits).
  SwitcherBrowserTabs* browserTabs = nullptr;
  // The window actions' modal alert; none: its message becomes a toast.
  std::function<void(const std::string& message, const std::string& informative)> runAlert;
  // The whole program, controller included, in place of the rig's: runs once
  // the rig's desktop exists and sets the rig's `tracking`, `switcher`,
  // `controllerPanel`, `search`, `wiring` and `neighbours`; `dropController`
  // lets the program's controller go when the rig's does.
  std::function<std::shared_ptr<void>(WiredSwitcherRig&)> composeProgram;
  std::function<void()> dropController;
  // The user defaults (a file's, say), outliving the rig; one in memory when null.
  Preferences* preferences = nullptr;
};

class WiredSwitcherRig {
 public:
  explicit WiredSwitcherRig(WiredRigOptions options = {});
  ~WiredSwitcherRig();

  // Moves virtual time in 10 ms steps, running pool work between them.
  void run(double seconds);
  // Opens a session with the options' profile and waits for its windows.
  void begin();
  // Moves the selection forward to the row of this window.
  void select(uint32_t windowID);
  std::optional<uint32_t> selected() const;
  int32_t frontmostPID() const;
  // The keyboard and mouse reaching the controller through this host.
  void attachInput(std::shared_ptr<SwitcherInputHost> host);

  Workspace& workspace() const;
  Accessibility& accessibility() const;

  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  std::shared_ptr<SimDesktop> desktop;
  // One of the two is set (options.behaviours).
  std::shared_ptr<SimAccessibilityOverlay> overlay;
  std::shared_ptr<SimWindowBehaviours> behaviours;
  std::unique_ptr<Preferences> ownPreferences;
  Preferences& preferences;
  ActivationPluginSettings plugins;
  std::shared_ptr<PluginSettingsSource> features;
  ActivationPanel panel;
  // The panel the controller, the activation and the window actions reach:
  // `panel`, or the one the options' composition made.
  SwitcherPanelView* controllerPanel = &panel;
  std::optional<SwitcherPlatform> platform;
  // The rig's own, or the composed program's.
  SwitcherTrackingAdapter* tracking = nullptr;
  std::shared_ptr<SessionSearch> search;
  // Set with options.otherDesktops: the desktop switch of other-desktop
  // activation, counted.
  std::unique_ptr<CountingHelper> helper;
  // The activation as the program wires it; the members below are its parts.
  std::shared_ptr<ActivationWiring> wiring;
  SwitcherActivationPort* port = nullptr;
  ActivationWindowActionsPort* actionsPort = nullptr;
  std::shared_ptr<ActivationController> activation;
  SwitcherNeighbours neighbours;
  std::shared_ptr<Switcher> switcher;
  SwitcherWindowActionHost* host = nullptr;
  std::shared_ptr<WindowActions> actions;
  std::shared_ptr<SwitcherInput> input;
  // Set with options.otherDesktops.
  SwitcherColdSpaceHost* coldHost = nullptr;
  std::shared_ptr<ColdSpaceActivation> cold;
  int beeps = 0;

 private:
  // The controller with the rig's own search and activation.
  void wireController(WiredRigOptions& options, PluginSettingsSource& pluginSource);

  SwitcherProfile profile_;
  std::shared_ptr<SwitcherInputHost> inputHost_;
  std::unique_ptr<SwitcherTrackingAdapter> ownTracking_;
  std::shared_ptr<void> composition_;
  std::function<void()> dropController_;
};

}  // namespace velkor::testing
