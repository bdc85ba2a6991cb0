#pragma once
// The wired rig whose panel, input, search, activation and desktop moves the
// program's composition builds with the switcher's Qt panel (its images,
// thumbnails, large preview and clicks' interaction), over the rig's
// simulated desktop and a simulated input source.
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

 private:
  ProgramPanelRig(const nlohmann::json& scenario, std::set<std::string> features, ProgramPanelTabs makeTabs,
                  std::shared_ptr<ProgramPanelParts> parts);
};

}  // namespace velkor::testing
