/*
 * Assembles the activation parts in two steps. The constructor builds the ports, the optional
 * cold-desktop activation and the controller, handing the controller plain pointers to parts owned
 * here. `attach` must follow once a switcher exists: it makes the window actions and connects them
 * to the port the controller has held since construction.
 */
#include "activation/ActivationWiring.h"

#include "activation/ActivationController.h"
#include "activation/ColdSpaceActivation.h"
#include "activation/SwitcherColdSpaceHost.h"
#include "activation/WindowActions.h"
#include "spaces/SpaceMembershipReader.h"

namespace velkor {

ActivationWiring::ActivationWiring(ActivationWiringInputs inputs) : inputs_(std::move(inputs)) {
  // Refers to the stored member, because the constructor parameter has already been moved from.
  const ActivationDesktop& desktop = inputs_.desktop;
  activationPort = std::make_unique<SwitcherActivationPort>(inputs_.tracking, inputs_.search);
  activationPort->browserTabs = inputs_.browserTabs;
  windowActionsPort = std::make_unique<ActivationWindowActionsPort>();
  if (inputs_.desktopSwitch) {
    coldHost = std::make_unique<SwitcherColdSpaceHost>(inputs_.panel);
    coldSpaces = ColdSpaceActivation::create(
        ColdSpacePlatform{desktop.accessibility, desktop.windowServer, desktop.kernel,
                          SpaceMembershipReader::create(desktop.spaces), *inputs_.desktopSwitch, &desktop.screens},
        inputs_.executors, *coldHost);
  }
  ActivationPeers peers;
  // Null without a desktop switch. The cold-desktop activation is built above so that its pointer
  // is ready for the controller.
  peers.spaces = coldSpaces.get();
  peers.panel = inputs_.panel;
  peers.search = inputs_.search;
  peers.browserTabs = inputs_.browserTabs;
  peers.switcher = activationPort.get();
  peers.windowActions = windowActionsPort.get();
  activation = ActivationController::create(
      ActivationPlatform{desktop.workspace, desktop.accessibility, desktop.kernel, desktop.screens, desktop.launcher,
                         SpaceMembershipReader::create(desktop.spaces)},
      inputs_.executors, peers, inputs_.preferences);
}

ActivationWiring::~ActivationWiring() = default;

void ActivationWiring::attach(const std::shared_ptr<Switcher>& switcher, SwitcherWindowActionPeers peers) {
  // Uses the inputs kept since construction, so the window actions work on the same desktop as the
  // controller.
  const ActivationDesktop& desktop = inputs_.desktop;
  activation->attach(switcher);
  activationPort->attach(switcher);
  peers.panel = inputs_.panel;
  peers.search = inputs_.search;
  peers.spaces = coldSpaces.get();
  // Built before the window actions, which take it by reference.
  windowActionHost = std::make_unique<SwitcherWindowActionHost>(inputs_.preferences, std::move(peers));
  windowActionHost->attach(switcher, activation);
  windowActions = WindowActions::create(
      *windowActionHost,
      WindowActionsPlatform{desktop.accessibility, desktop.windowServer, desktop.kernel, desktop.workspace},
      inputs_.executors);
  // Until this call the controller's port has no window actions behind it.
  windowActionsPort->attach(windowActions);
  // What a session left pending in the window actions goes when it ends.
  ActivationWindowActionsPort* port = windowActionsPort.get();
  // The listener captures a bare pointer, so the port must live as long as the switcher can still
  // report a change.
  switcher->onActiveChanged.add([port](bool active) { port->switcherActiveChanged(active); });
  if (coldHost) coldHost->attach(switcher, activation, windowActionsPort.get());
}

}  // namespace velkor
