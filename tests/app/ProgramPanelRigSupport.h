#pragma once
// The app rig with the program's Qt panel (its images, thumbnails, large
// preview and clicks' interaction), its status menu, sidebar panels and group
// dialogs, over the rig's simulated desktop and a simulated input source.
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "AppRigSupport.h"

namespace velkor {
class QtSwitcherPanel;
}  // namespace velkor

namespace velkor::testing {

using ProgramPanelParts = AppRigComposition;

// The browser tabs whose rows and pictures the panel shows.
using ProgramPanelTabs = AppRigTabs;

class ProgramPanelRig : public AppRig {
 public:
  explicit ProgramPanelRig(const nlohmann::json& scenario = twoDesktopScenario(),
                           std::set<std::string> features = windowActionFeatures(), ProgramPanelTabs makeTabs = {});

  QtSwitcherPanel& qtPanel() const;
  WindowPreviews& previews() const;
  ProgramPanelParts& parts() const { return *composed; }
};

}  // namespace velkor::testing
