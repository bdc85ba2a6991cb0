#include "ProgramPanelRigSupport.h"

#include "app/PanelImages.h"
#include "browser_tabs/BrowserTabs.h"
#include "app/SwivaneInputWiring.h"
#include "app/SwivanePanelInteraction.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "platform/sim/SimWindowCapture.h"
#include "previews/QuickLook.h"
#include "previews/SwitcherPreviewsPort.h"
#include "previews/WindowPreviews.h"
#include "spaces/SpaceMembershipReader.h"
#include "support/QtTestApplication.h"

namespace velkor::testing {
namespace {

// The program's composition over the rig's desktop, with the previews and the
// large preview as the controller's previews neighbour.
void composeRigSession(WiredSwitcherRig& rig, ProgramPanelParts& parts, const ProgramPanelTabs& makeTabs) {
  test::qtApplication();
  parts.capture = std::make_unique<SimWindowCapture>(rig.desktop);
  DesktopBackend& backend = parts.backend;
  backend.workspace = &rig.workspace();
  backend.accessibility = &rig.accessibility();
  backend.windowServer = rig.desktop.get();
  backend.kernel = rig.desktop.get();
  backend.screens = rig.desktop.get();
  backend.spaces = rig.desktop;
  backend.capture = parts.capture.get();
  parts.previews = WindowPreviews::create(
      WindowPreviewsPlatform{PreviewDesktop{rig.accessibility(), *rig.desktop, *rig.desktop, rig.workspace(),
                                            SpaceMembershipReader::create(rig.desktop)},
                             *parts.capture,
                             rig.preferences,
                             {}},
      rig.executors.executors());
  if (makeTabs) parts.tabs = makeTabs(rig);
  ProgramPanelParts* grabs = &parts;
  parts.composition = std::make_unique<SwivaneComposition>(
      SwivaneCompositionInputs{backend,
                               rig.loop,
                               rig.executors.executors(),
                               rig.preferences,
                               rig.features ? *rig.features : rig.plugins,
                               *rig.tracking,
                               parts.keyboard->source,
                               *rig.desktop,
                               parts.previews,
                               parts.tabs,
                               {},
                               "en",
                               rig.helper.get(),
                               {},
                               [&rig] { ++rig.beeps; },
                               [grabs](bool open) { grabs->grabs.push_back(open); }});
  SwivaneComposition& composition = *parts.composition;
  parts.keyboard->wiring = composition.inputWiring.get();
  composition.fillNeighbours(rig.neighbours);
  rig.neighbours.browserTabs = parts.tabs.get();
  rig.controllerPanel = composition.drawn.panel.get();
  rig.search = composition.search;
  rig.wiring = composition.activation;
  parts.previewsPort = std::make_unique<SwitcherPreviewsPort>(parts.previews, composition.drawn.quickLook);
  rig.neighbours.previews = parts.previewsPort.get();
}

}  // namespace

ProgramPanelParts::ProgramPanelParts() = default;
ProgramPanelParts::~ProgramPanelParts() = default;

ProgramPanelRig::ProgramPanelRig(const nlohmann::json& scenario, std::set<std::string> features,
                                 ProgramPanelTabs makeTabs)
    : ProgramPanelRig(scenario, std::move(features), std::move(makeTabs), [] {
        auto parts = std::make_shared<ProgramPanelParts>();
        parts->keyboard = std::make_shared<AppRigInput>();
        return parts;
      }()) {}

ProgramPanelRig::ProgramPanelRig(const nlohmann::json& scenario, std::set<std::string> features,
                                 ProgramPanelTabs makeTabs, std::shared_ptr<ProgramPanelParts> parts)
    : AppRig(
          [&] {
            WiredRigOptions options = programOptions(scenario, std::move(features), false, nullptr);
            options.compose = [parts, makeTabs](WiredSwitcherRig& rig) -> std::shared_ptr<void> {
              composeRigSession(rig, *parts, makeTabs);
              return parts;
            };
            options.attachComposed = [parts](WiredSwitcherRig& rig) {
              parts->previews->attach(rig.switcher);
              parts->composition->attach(rig.switcher, rig.neighbours, {});
            };
            return options;
          }(),
          parts->keyboard),
      parts_(std::move(parts)) {}

QtSwitcherPanel& ProgramPanelRig::qtPanel() const { return *parts_->composition->drawn.panel; }
WindowPreviews& ProgramPanelRig::previews() const { return *parts_->previews; }

}  // namespace velkor::testing
