#include "app/SwivaneComposition.h"

#include "activation/ActivationWiring.h"
#include "activation/ColdSpaceActivation.h"
#include "activation/SpaceMoves.h"
#include "activation/SwitcherActivationAdapters.h"
#include "activation/SwitcherColdSpaceHost.h"
#include "activation/qt/QtSpaceChooser.h"
#include "window_groups/SwitcherAlert.h"
#include "app/SwitcherSpaceMoveHost.h"
#include "app/SwivaneInputWiring.h"
#include "app/SwivanePanelInteraction.h"
#include "app/SwivanePluginRuns.h"
#include "browser_tabs/BrowserTabs.h"
#include "core/SessionSearch.h"
#include "panel/qt/QtDisplayScale.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "previews/QuickLook.h"
#include "previews/WindowPreviews.h"
#include "spaces/SpaceMembershipReader.h"
#include "window_groups/WindowGroups.h"

namespace velkor {

SwivaneComposition::SwivaneComposition(SwivaneCompositionInputs inputs) : inputs_(std::move(inputs)) {
  const DesktopBackend& desktop = inputs_.desktop;
  SwivaneInputHost::PanelFinder panelAt;
  SwitcherSpaceMoveHost::Chooser chooser;
  if (inputs_.ownPanel) {
    panel = inputs_.ownPanel->view;
    panelAt = inputs_.ownPanel->panelAt;
    chooser = inputs_.ownPanel->chooser;
  } else {
    drawn = composeSwitcherPanel(SwitcherPanelInputs{
        desktop, inputs_.loop, inputs_.executors.utility, inputs_.preferences, inputs_.plugins, inputs_.sources,
        inputs_.previews, inputs_.browserTabs, &inputs_.tracking, inputs_.nativeWindow});
    QtSwitcherPanel* drawnPanel = drawn.panel.get();
    panel = drawnPanel;
    panelAt = [drawnPanel](const Point& point) { return SwivaneInputHost::panelUnder(*drawnPanel, point); };
    const Screens* screens = desktop.screens;
    chooser = [drawnPanel, screens](const SpaceChooserAlert& alert) {
      return runQtSpaceChooser(alert, QtDisplayScale::scaled(*screens, drawnPanel->switcherScreen()));
    };
  }
  inputWiring = std::make_unique<SwivaneInputWiring>(inputs_.input, *desktop.screens, std::move(panelAt));
  search = std::make_shared<SessionSearch>(*desktop.kernel, *desktop.workspace, inputs_.locale);
  activation = std::make_shared<ActivationWiring>(
      ActivationWiringInputs{ActivationDesktop{*desktop.workspace, *desktop.accessibility, *desktop.windowServer,
                                               *desktop.kernel, *desktop.screens, inputs_.launcher, desktop.spaces},
                             inputs_.executors, inputs_.preferences, inputs_.tracking, search.get(), panel,
                             inputs_.browserTabs.get(), inputs_.desktopSwitch});
  spaceMoveHost = std::make_unique<SwitcherSpaceMoveHost>(*desktop.screens, panel, activation->coldSpaces.get(),
                                                          std::move(chooser));
  spaceMoves = SpaceMoves::create(
      SpaceMovePlatform{*desktop.accessibility, *desktop.windowServer, *desktop.kernel, *desktop.workspace,
                        SpaceMembershipReader::create(desktop.spaces), SpaceMoveBridge(desktop.spaces)},
      inputs_.executors, *spaceMoveHost);
  if (activation->coldHost) activation->coldHost->attachSpaceMoves(spaceMoves);
}

SwivaneComposition::~SwivaneComposition() = default;

void SwivaneComposition::fillNeighbours(SwitcherNeighbours& neighbours) const {
  neighbours.panel = panel;
  neighbours.search = search.get();
  neighbours.eventTap = inputWiring->tap.get();
  neighbours.activation = activation->activation.get();
}

void SwivaneComposition::attach(const std::shared_ptr<Switcher>& switcher, const SwitcherNeighbours& neighbours,
                                std::function<WindowGroupDialogs*()> alertDialogs,
                                std::function<void(const std::string&)> diagnostics) {
  if (drawn.panel) drawn.attach(switcher, inputs_.previews);
  search->attach(switcher);
  search->setBrowserTabs(inputs_.browserTabs.get());
  if (drawn.quickLook) {
    std::weak_ptr<QuickLook> quickLook = drawn.quickLook;
    inputWiring->host->onToggleQuickLook = [quickLook] {
      if (auto q = quickLook.lock()) q->toggleQuickLook();
    };
  }
  SwitcherWindowActionPeers actionPeers;
  if (alertDialogs) {
    SwitcherPanelView* toastPanel = panel;
    actionPeers.runAlert = switcherAlert(
        std::move(alertDialogs), [toastPanel](const std::string& message) { toastPanel->showStatusToast(message); });
  }
  std::weak_ptr<WindowPreviews> previews = inputs_.previews;
  actionPeers.dropPreview = [previews](const WindowCloseKey& key) {
    if (auto p = previews.lock()) p->dropPreview(PreviewIdentity{key.pid, key.window, key.coldID, key.process});
  };
  actionPeers.diagnostics = std::move(diagnostics);
  activation->attach(switcher, std::move(actionPeers));
  inputWiring->attach(switcher, *inputs_.desktop.workspace, neighbours, *activation);
  if (inputs_.browserTabs) inputs_.browserTabs->attach(switcher, activation->activation, search.get());
  if (drawn.interaction) drawn.interaction->attach(switcher, activation->activation, activation->windowActions);
  spaceMoveHost->attach(switcher, activation->activation);
  if (!inputs_.keyboardGrab) return;
  if (drawn.interaction) drawn.interaction->attachKeyboardGrab(inputs_.keyboardGrab);
  // After the window actions' part, which the activation wiring added.
  switcher->onActiveChanged.add(inputs_.keyboardGrab);
}

void SwivaneComposition::attachWindowGroups(const std::shared_ptr<Switcher>& switcher, WindowGroupDialogs& dialogs,
                                            std::function<void(const std::string&)> diagnostics) {
  const DesktopBackend& desktop = inputs_.desktop;
  WindowGroupsPeers peers;
  peers.panel = panel;
  peers.dialogs = &dialogs;
  peers.tracking = &inputs_.tracking;
  peers.coldSpaces = activation->coldSpaces.get();
  std::weak_ptr<ColdSpaceActivation> cold = activation->coldSpaces;
  peers.coldResolutionPending = [cold] {
    auto spaces = cold.lock();
    return spaces && spaces->resolutionPending();
  };
  peers.diagnostics = std::move(diagnostics);
  windowGroups = WindowGroups::create(
      WindowGroupsPlatform{*desktop.workspace, *desktop.accessibility, *desktop.windowServer, *desktop.kernel,
                           *desktop.screens, desktop.spaces, inputs_.launcher, inputs_.preferences},
      inputs_.executors, peers);
  windowGroups->attach(switcher, activation->activation);
  inputWiring->host->attachWindowGroups(windowGroups);
  if (drawn.interaction) drawn.interaction->attachWindowGroups(windowGroups);
}

SwivanePluginRunParts SwivaneComposition::pluginRunParts(const std::shared_ptr<Switcher>& switcher,
                                                         const std::shared_ptr<PluginController>& plugins,
                                                         const std::string& pluginHost, Executors executors) const {
  const DesktopBackend& desktop = inputs_.desktop;
  SwitcherPanelView* view = panel;
  return SwivanePluginRunParts{
      PluginRunPlatform{
          FinderRevealPlatform{*desktop.accessibility, *desktop.windowServer, *desktop.kernel, *desktop.workspace},
          pluginHost, std::nullopt},
      executors,
      PluginRuns::Controllers{switcher, plugins, activation->activation, activation->windowActions, spaceMoves},
      panel,
      &inputs_.launcher,
      nullptr,
      [view, screens = desktop.screens] { return QtDisplayScale::scaled(*screens, view->switcherScreen()); },
      {},
      inputs_.browserTabs,
      {},
      &inputs_.preferences,
      desktop.screens};
}

void SwivaneComposition::attachPluginRuns(std::shared_ptr<PluginRuns> runs) {
  pluginRuns = std::move(runs);
  inputWiring->host->attachPluginRuns(pluginRuns);
}

}  // namespace velkor
