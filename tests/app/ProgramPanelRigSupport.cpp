/*
 * Builds an AppRig from a setup filled in before the base constructor runs, then hands out
 * references into what the rig composed.
 */
#include "ProgramPanelRigSupport.h"

#include "panel/qt/QtSwitcherPanel.h"
#include "previews/WindowPreviews.h"

namespace velkor::testing {
namespace {

AppRigSetup programPanelSetup(const nlohmann::json& scenario, std::set<std::string> features,
                              ProgramPanelTabs makeTabs) {
  AppRigSetup setup;
  setup.scenario = scenario;
  setup.features = std::move(features);
  setup.makeTabs = std::move(makeTabs);
  // Both switches are on whatever the caller passes; scenario, features and tabs are all it can
  // vary.
  setup.windowImages = true;
  setup.qtViews = true;
  return setup;
}

}  // namespace

ProgramPanelRig::ProgramPanelRig(const nlohmann::json& scenario, std::set<std::string> features,
                                 ProgramPanelTabs makeTabs)
    : AppRig(programPanelSetup(scenario, std::move(features), std::move(makeTabs))) {}

// Each pointer on the way is followed unchecked, so the composition must already hold a panel.
QtSwitcherPanel& ProgramPanelRig::qtPanel() const { return *composed->composition->drawn.panel; }
WindowPreviews& ProgramPanelRig::previews() const { return *composed->previews; }

}  // namespace velkor::testing
