#pragma once
// Window activation as the program wires it over a desktop: the activation
// controller with its ports to the switcher and to the window actions, the
// window actions with their host, and, given a desktop switch, the activation
// of windows on other desktops. Built before the switcher, which reaches the
// activation as a neighbour; attached to it once it exists.
#include <memory>

#include "activation/SwitcherActivationAdapters.h"
#include "foundation/Executors.h"
#include "platform/Launcher.h"
#include "platform/Preferences.h"
#include "platform/SpacesSource.h"

namespace velkor {

class ActivationController;
class ColdSpaceActivation;
class ColdSpaceHelper;
class SwitcherColdSpaceHost;
class WindowActions;

struct ActivationDesktop {
  Workspace& workspace;
  Accessibility& accessibility;
  const WindowServer& windowServer;
  const KernelProcessInfo& kernel;
  const Screens& screens;
  Launcher& launcher;
  std::shared_ptr<SpacesSource> spaces;
};

struct ActivationWiringInputs {
  ActivationDesktop desktop;
  Executors executors;
  Preferences& preferences;
  SwitcherTrackingAdapter& tracking;
  SessionSearch* search = nullptr;
  SwitcherPanelView* panel = nullptr;
  SwitcherBrowserTabs* browserTabs = nullptr;
  // Shows a window's desktop before the window is looked for there; none:
  // windows on other desktops are activated as any other.
  ColdSpaceHelper* desktopSwitch = nullptr;
};

// Declared in the order they are built; each part outlives the parts after it
// that reach it.
class ActivationWiring {
 public:
  explicit ActivationWiring(ActivationWiringInputs inputs);
  ~ActivationWiring();
  ActivationWiring(const ActivationWiring&) = delete;
  ActivationWiring& operator=(const ActivationWiring&) = delete;

  // Joins every part to the switcher and makes the window actions; `peers`
  // brings the window actions' own (bell, alert, dropped previews), the
  // panel, search and other-desktop activation are filled in here. The window
  // actions subscribe to the switcher's onActiveChanged first.
  void attach(const std::shared_ptr<Switcher>& switcher, SwitcherWindowActionPeers peers);

  std::unique_ptr<SwitcherActivationPort> activationPort;
  std::unique_ptr<ActivationWindowActionsPort> windowActionsPort;
  // Set with a desktop switch.
  std::unique_ptr<SwitcherColdSpaceHost> coldHost;
  std::shared_ptr<ColdSpaceActivation> coldSpaces;
  std::shared_ptr<ActivationController> activation;
  // Made by attach().
  std::unique_ptr<SwitcherWindowActionHost> windowActionHost;
  std::shared_ptr<WindowActions> windowActions;

 private:
  ActivationWiringInputs inputs_;
};

}  // namespace velkor
