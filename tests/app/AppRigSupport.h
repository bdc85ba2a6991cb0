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
#include "app/SwivaneInputWiring.h"
#include "platform/sim/SimInputEventSource.h"

namespace velkor::testing {

// Two desktops on one display, the first shown. Editor (101) has two windows
// here and "Far away" on the second desktop; Viewer (102) one window here.
nlohmann::json twoDesktopScenario();

SwitcherProfile allWindowsProfile();

// The desktop's Spaces with the window server taking `delay` seconds of
// virtual time to carry a move out (none: never).
class DelayedSpaceMoves final : public SpacesSource {
 public:
  DelayedSpaceMoves(std::shared_ptr<SimDesktop> desktop, VirtualMainLoop& loop)
      : desktop_(std::move(desktop)), loop_(loop) {}
  int32_t connectionId() const override { return desktop_->connectionId(); }
  bool managedDisplaySpacesAvailable() const override { return desktop_->managedDisplaySpacesAvailable(); }
  std::optional<LooseValue> managedDisplaySpaces() const override { return desktop_->managedDisplaySpaces(); }
  bool spacesForWindowsAvailable() const override { return desktop_->spacesForWindowsAvailable(); }
  std::optional<LooseValue> spacesForWindows(int32_t mask, std::span<const uint32_t> ids) const override {
    return desktop_->spacesForWindows(mask, ids);
  }
  bool moveWindowsAvailable() const override { return desktop_->moveWindowsAvailable(); }
  bool moveWindowsToSpace(std::span<const uint32_t> ids, uint64_t space) override;
  bool switchSpaceAvailable() const override { return desktop_->switchSpaceAvailable(); }
  bool switchToSpace(uint64_t space) override { return desktop_->switchToSpace(space); }

  std::optional<double> delay = 0.0;
  int requests = 0;

 private:
  std::shared_ptr<SimDesktop> desktop_;
  VirtualMainLoop& loop_;
};

// The window actions and the status menu's Open Windows on, as the bundled
// plugins of those features switch them on.
inline std::set<std::string> windowActionFeatures() { return {"window-actions", "menu-switcher"}; }

struct AppRigInput {
  SimInputEventSource source;
  // The rig's own wiring, or the one the program's composition made.
  std::unique_ptr<SwivaneInputWiring> ownWiring;
  SwivaneInputWiring* wiring = nullptr;
};

class AppRig : public WiredSwitcherRig {
 public:
  // `otherDesktops`: the other-desktop activation is the activation's Spaces
  // peer, as in the program.
  explicit AppRig(const nlohmann::json& scenario = twoDesktopScenario(),
                  std::set<std::string> features = windowActionFeatures(), bool otherDesktops = false,
                  SwitcherBrowserTabs* browserTabs = nullptr);

  // A key press as the keyboard source hands it over (Alt held), through the
  // program's input filter.
  bool press(int64_t keyCode, const std::string& characters);

  // The panel under a point, as the test sets it (or as the rig's own panel
  // answers).
  std::optional<Rect> panelFrame;
  std::vector<Point> panelQueries;
  std::shared_ptr<SwivaneInputHost> inputHost;
  // The keyboard and mouse as the program wires them, over a simulated source.
  std::shared_ptr<AppRigInput> keyboard;

 protected:
  // The program's features and shortcut over applications whose windows behave.
  static WiredRigOptions programOptions(const nlohmann::json& scenario, std::set<std::string> features,
                                        bool otherDesktops, SwitcherBrowserTabs* browserTabs);
  // `panelUnder` answers the input host's panel queries instead of `panelFrame`.
  AppRig(WiredRigOptions options, std::function<std::optional<Rect>(const Point&)> panelUnder);
  // The options' composition builds the input over `keyboard`'s source and
  // sets its wiring.
  AppRig(WiredRigOptions options, std::shared_ptr<AppRigInput> keyboard);

 private:
  AppRig(WiredRigOptions options, std::function<std::optional<Rect>(const Point&)> panelUnder,
         std::shared_ptr<AppRigInput> keyboard);
  void adoptInput();
};

}  // namespace velkor::testing
