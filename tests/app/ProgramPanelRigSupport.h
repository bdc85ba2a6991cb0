#pragma once
// The wired rig with the switcher's Qt panel as the program composes it (its
// images, thumbnails, large preview and clicks' interaction) as the
// controller's panel, over the rig's simulated desktop.
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "AppRigSupport.h"
#include "app/DesktopBackend.h"
#include "app/SwitcherPanelComposition.h"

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
  ComposedSwitcherPanel composed;
  std::unique_ptr<SwitcherPreviewsPort> previewsPort;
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
