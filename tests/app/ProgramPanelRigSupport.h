#pragma once
// The wired rig whose panel, input, search, activation and desktop moves the
// program's composition builds (the switcher's Qt panel with its images,
// thumbnails, large preview and clicks' interaction), over the rig's
// simulated desktop and a simulated input source.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AppRigSupport.h"
#include "app/DesktopBackend.h"
#include "app/SwivaneComposition.h"

namespace velkor {
class BrowserTabs;
class QtSwitcherPanel;
class SimWindowCapture;
class SwitcherPreviewsPort;
class WindowPreviews;
}  // namespace velkor

namespace velkor::testing {

// What the program builds before its controller for the panel; kept by the
// rig until the controller is gone.
struct ProgramPanelParts {
  ProgramPanelParts();
  ~ProgramPanelParts();
  std::unique_ptr<SimWindowCapture> capture;
  DesktopBackend backend;
  std::shared_ptr<WindowPreviews> previews;
  std::shared_ptr<BrowserTabs> tabs;
  // The source the composition's input filter listens to.
  std::shared_ptr<AppRigInput> keyboard;
  std::unique_ptr<SwivaneComposition> composition;
  std::unique_ptr<SwitcherPreviewsPort> previewsPort;
  // The keyboard grab as the composition asks for it: true when a session
  // opens, false when it ends.
  std::vector<bool> grabs;
};

// The browser tabs whose rows and pictures the panel shows, made once the
// rig's desktop exists; none when null.
using ProgramPanelTabs = std::function<std::shared_ptr<BrowserTabs>(WiredSwitcherRig&)>;

class ProgramPanelRig : public AppRig {
 public:
  explicit ProgramPanelRig(const nlohmann::json& scenario = twoDesktopScenario(),
                           std::set<std::string> features = windowActionFeatures(), ProgramPanelTabs makeTabs = {});

  QtSwitcherPanel& qtPanel() const;
  WindowPreviews& previews() const;
  ProgramPanelParts& parts() const { return *parts_; }

 private:
  ProgramPanelRig(const nlohmann::json& scenario, std::set<std::string> features, ProgramPanelTabs makeTabs,
                  std::shared_ptr<ProgramPanelParts> parts);
  std::shared_ptr<ProgramPanelParts> parts_;
};

}  // namespace velkor::testing
