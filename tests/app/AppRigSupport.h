#pragma once
// The program's own wiring on a simulated desktop: the real controller,
// activation and window actions joined by their adapters, with the program's
// features, input host and status menu pieces; virtual time.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "activation/WiredSwitcherRigSupport.h"
#include "app/SwivaneInputHost.h"

namespace velkor::testing {

// Two desktops on one display, the first shown. Editor (101) has two windows
// here and "Far away" on the second desktop; Viewer (102) one window here.
nlohmann::json twoDesktopScenario();

SwitcherProfile allWindowsProfile();

// The window actions and the status menu's Open Windows on, as the bundled
// plugins of those features switch them on.
inline std::set<std::string> windowActionFeatures() { return {"window-actions", "menu-switcher"}; }

class AppRig : public WiredSwitcherRig {
 public:
  // `otherDesktops`: the other-desktop activation is the activation's Spaces
  // peer, as in the program.
  explicit AppRig(const nlohmann::json& scenario = twoDesktopScenario(),
                  std::set<std::string> features = windowActionFeatures(), bool otherDesktops = false,
                  SwitcherBrowserTabs* browserTabs = nullptr);

  // A key press as the keyboard source hands it over (Alt held).
  bool press(int64_t keyCode, const std::string& characters);

  // The panel under a point, as the test sets it.
  std::optional<Rect> panelFrame;
  std::vector<Point> panelQueries;
  std::shared_ptr<SwivaneInputHost> inputHost;
};

}  // namespace velkor::testing
