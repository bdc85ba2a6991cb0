#include "ProgramPanelRigSupport.h"

#include "app/PanelImages.h"
#include "app/SwivaneInputWiring.h"
#include "app/SwivanePanelInteraction.h"
#include "browser_tabs/BrowserTabs.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "platform/sim/SimWindowCapture.h"
#include "previews/QuickLook.h"
#include "previews/SwitcherPreviewsPort.h"
#include "previews/WindowPreviews.h"
#include "support/QtTestApplication.h"

namespace velkor::testing {
namespace {

// The program's composition with its Qt panel over the rig's desktop, with
// the previews and the large preview as the controller's previews neighbour.
void composeRigPanel(WiredSwitcherRig& rig, ProgramPanelParts& parts, const ProgramPanelTabs& makeTabs) {
  test::qtApplication();
  parts.capture = std::make_unique<SimWindowCapture>(rig.desktop);
  parts.previews = previewsOverRig(rig, *parts.capture);
  if (makeTabs) parts.tabs = makeTabs(rig);
  composeOverRig(rig, parts, std::nullopt);
  parts.previewsPort = std::make_unique<SwitcherPreviewsPort>(parts.previews, parts.composition->drawn.quickLook);
  rig.neighbours.previews = parts.previewsPort.get();
}

}  // namespace

ProgramPanelRig::ProgramPanelRig(const nlohmann::json& scenario, std::set<std::string> features,
                                 ProgramPanelTabs makeTabs)
    : ProgramPanelRig(scenario, std::move(features), std::move(makeTabs), std::make_shared<ProgramPanelParts>()) {}

ProgramPanelRig::ProgramPanelRig(const nlohmann::json& scenario, std::set<std::string> features,
                                 ProgramPanelTabs makeTabs, std::shared_ptr<ProgramPanelParts> parts)
    : AppRig(
          [&] {
            WiredRigOptions options = programOptions(scenario, std::move(features), false);
            options.compose = [parts, makeTabs](WiredSwitcherRig& rig) -> std::shared_ptr<void> {
              composeRigPanel(rig, *parts, makeTabs);
              return parts;
            };
            options.attachComposed = [parts](WiredSwitcherRig& rig) {
              parts->previews->attach(rig.switcher);
              parts->composition->attach(rig.switcher, rig.neighbours, {});
            };
            return options;
          }(),
          parts) {}

QtSwitcherPanel& ProgramPanelRig::qtPanel() const { return *composed->composition->drawn.panel; }
WindowPreviews& ProgramPanelRig::previews() const { return *composed->previews; }

}  // namespace velkor::testing
