#include "ProgramPanelRigSupport.h"

#include "app/PanelImages.h"
#include "browser_tabs/BrowserTabs.h"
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

// The panel as the program composes it, over the rig's desktop, with the
// previews and the large preview as the controller's previews neighbour.
void composeRigPanel(WiredSwitcherRig& rig, ProgramPanelParts& parts, const ProgramPanelTabs& makeTabs) {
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
  parts.composed = composeSwitcherPanel(SwitcherPanelInputs{backend,
                                                            rig.loop,
                                                            rig.executors.utility,
                                                            rig.preferences,
                                                            rig.features ? *rig.features : rig.plugins,
                                                            {},
                                                            parts.previews,
                                                            parts.tabs,
                                                            rig.tracking.get(),
                                                            {}});
  parts.previewsPort = std::make_unique<SwitcherPreviewsPort>(parts.previews, parts.composed.quickLook);
  rig.neighbours.previews = parts.previewsPort.get();
}

}  // namespace

ProgramPanelParts::ProgramPanelParts() = default;
ProgramPanelParts::~ProgramPanelParts() = default;

ProgramPanelRig::ProgramPanelRig(const nlohmann::json& scenario, std::set<std::string> features,
                                 ProgramPanelTabs makeTabs)
    : ProgramPanelRig(scenario, std::move(features), std::move(makeTabs), std::make_shared<ProgramPanelParts>()) {}

ProgramPanelRig::ProgramPanelRig(const nlohmann::json& scenario, std::set<std::string> features,
                                 ProgramPanelTabs makeTabs, std::shared_ptr<ProgramPanelParts> parts)
    : AppRig(
          [&] {
            WiredRigOptions options = programOptions(scenario, std::move(features), false, nullptr);
            options.makePanel = [parts, makeTabs](WiredSwitcherRig& rig) -> std::shared_ptr<SwitcherPanelView> {
              composeRigPanel(rig, *parts, makeTabs);
              return {parts, parts->composed.panel.get()};
            };
            return options;
          }(),
          [parts](const Point& point) { return SwivaneInputHost::panelUnder(*parts->composed.panel, point); }),
      parts_(std::move(parts)) {
  parts_->previews->attach(switcher);
  parts_->composed.attach(switcher, parts_->previews);
  parts_->composed.interaction->attach(switcher, activation, actions);
  if (parts_->tabs) parts_->tabs->attach(switcher, activation, search.get());
}

QtSwitcherPanel& ProgramPanelRig::qtPanel() const { return *parts_->composed.panel; }
WindowPreviews& ProgramPanelRig::previews() const { return *parts_->previews; }

}  // namespace velkor::testing
