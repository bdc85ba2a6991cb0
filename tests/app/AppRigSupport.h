#pragma once
// The program's own wiring on a simulated desktop: the real controller,
// activation and window actions joined by their adapters, with the program's
// features, input host and status menu pieces; virtual time.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "activation/ActivationController.h"
#include "activation/SwitcherActivationAdapters.h"
#include "activation/WindowActions.h"
#include "app/BuiltInFeatures.h"
#include "app/SwivaneInputHost.h"
#include "core/SessionSearch.h"
#include "core/Switcher.h"
#include "core/SwitcherInput.h"
#include "core/SwitcherTrackingAdapter.h"
#include "foundation/DeterministicExecutors.h"
#include "foundation/VirtualMainLoop.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimWindowBehaviours.h"

namespace velkor::testing {

// Records what the controller and activation show.
class AppPanel : public SwitcherPanelView {
 public:
  void showStatusToast(const std::string& message) override { toasts.push_back(message); }
  void orderOutPanel() override { ++orderOuts; }
  std::optional<Screen> switcherScreen() const override { return screen; }
  std::vector<std::string> toasts;
  int orderOuts = 0;
  std::optional<Screen> screen;
};

// Two desktops on one display, the first shown. Editor (101) has two windows
// here and "Far away" on the second desktop; Viewer (102) one window here.
nlohmann::json twoDesktopScenario();

SwitcherProfile allWindowsProfile();

class AppRig {
 public:
  explicit AppRig(const nlohmann::json& scenario = twoDesktopScenario(),
                  std::set<std::string> features = BuiltInFeatures::wiredFeatures());
  ~AppRig();

  // Advances virtual time in small steps, running the desktop's events and
  // every posted result.
  void run(double seconds);
  // Opens a session over every window and waits for its rows.
  void begin();
  // Moves the selection to the row of this window.
  void select(uint32_t windowID);
  int32_t frontmostPID() const;
  // A key press as the keyboard source hands it over (Alt held).
  bool press(int64_t keyCode, const std::string& characters);

  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  std::shared_ptr<SimDesktop> desktop;
  // The desktop with working close buttons; the Accessibility and the
  // workspace of everything under test.
  std::shared_ptr<SimWindowBehaviours> behaviours;
  MemoryPreferences preferences;
  BuiltInFeatures plugins;
  AppPanel panel;
  std::optional<SwitcherPlatform> platform;
  std::unique_ptr<SwitcherTrackingAdapter> tracking;
  std::unique_ptr<SessionSearch> search;
  std::unique_ptr<SwitcherActivationPort> port;
  ActivationWindowActionsPort actionsPort;
  std::shared_ptr<ActivationController> activation;
  std::shared_ptr<Switcher> switcher;
  std::unique_ptr<SwitcherWindowActionHost> host;
  std::shared_ptr<WindowActions> actions;
  // The panel under a point, as the test sets it.
  std::optional<Rect> panelFrame;
  std::vector<Point> panelQueries;
  std::unique_ptr<SwivaneInputHost> inputHost;
  std::shared_ptr<SwitcherInput> input;
};

}  // namespace velkor::testing
