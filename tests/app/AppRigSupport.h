#pragma once
// The whole program as its root builds it, on a simulated desktop and virtual
// time: the real controller, activation and window actions, input, status
// menu, settings window, sidebar and plugin hooks, with the program's
// features; a recording panel and quiet views unless the Qt ones are asked for.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "activation/WiredSwitcherRigSupport.h"
#include "app/DesktopBackend.h"
#include "app/SwivaneComposition.h"
#include "app/SwivaneInputHost.h"
#include "app/SwivaneProgram.h"
#include "platform/sim/SimInputEventSource.h"

namespace velkor {
class BrowserTabs;
class SimWindowCapture;
class WindowCapture;
class WindowPreviews;
}  // namespace velkor

namespace velkor::testing {

// Two desktops on one display, the first shown. Editor (101) has two windows
// here and "Far away" on the second desktop; Viewer (102) one window here.
nlohmann::json twoDesktopScenario();

// The two desktops with Chromium (103) running too, its one window (1030) here.
nlohmann::json chromiumScenario();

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
  // The wiring the program's composition made.
  SwivaneInputWiring* wiring = nullptr;
};

// The browser tabs the program shows and commits, made once the rig's
// desktop exists; none when null.
using AppRigTabs = std::function<std::shared_ptr<BrowserTabs>(WiredSwitcherRig&)>;

// What the program is built over besides the desktop.
struct AppRigSetup {
  nlohmann::json scenario = twoDesktopScenario();
  std::set<std::string> features = windowActionFeatures();
  // The other-desktop activation is the activation's Spaces peer, as in the
  // program, with its desktop switch counted.
  bool otherDesktops = false;
  AppRigTabs makeTabs;
  // Window images of the simulated desktop, so the program keeps previews.
  bool windowImages = false;
  // The program's Qt panel, sidebar panels, status menu and group dialogs in
  // place of the rig's recording panel and quiet views.
  bool qtViews = false;
  // The sidebar's panels with the rig's views; none: panels that draw nothing.
  SidebarSurfaceFactory sidebarSurfaces;
  // The window groups' alerts with the rig's views; none: no window groups.
  WindowGroupDialogs* groupDialogs = nullptr;
  // The user defaults, outliving the rig; one in memory when null.
  Preferences* preferences = nullptr;
};

// What the program's root builds over the rig, with the backend it reads;
// kept by the rig until the controller and its peers are gone.
struct AppRigComposition {
  AppRigComposition();
  ~AppRigComposition();
  // Window images; with AppRigSetup::windowImages.
  std::unique_ptr<SimWindowCapture> capture;
  DesktopBackend backend;
  // The source the composition's input filter listens to.
  std::shared_ptr<AppRigInput> keyboard = std::make_shared<AppRigInput>();
  std::unique_ptr<SwivaneProgram> program;
  // The program's parts the tests reach most.
  SwivaneComposition* composition = nullptr;
  std::shared_ptr<WindowPreviews> previews;
  std::shared_ptr<BrowserTabs> tabs;
  // The keyboard grab as the composition asks for it: true when a session
  // opens, false when it ends.
  std::vector<bool> grabs;
  // The profiles whose shortcuts the program asked to grab, each time.
  std::vector<std::vector<std::string>> shortcutGrabs;
  // What the status item hands a fixed command to (with the rig's quiet item).
  std::function<void(const std::string& action)> statusCommand;
  // The program asked the process to quit.
  int quits = 0;
  // The lines the program wrote to standard error, in order.
  std::vector<std::string> errorLines;
};

// Window previews over the rig's desktop, as the program makes them over its
// own, reading window images from `capture`.
std::shared_ptr<WindowPreviews> previewsOverRig(WiredSwitcherRig& rig, WindowCapture& capture);

class AppRig : public WiredSwitcherRig {
 public:
  explicit AppRig(const nlohmann::json& scenario = twoDesktopScenario(),
                  std::set<std::string> features = windowActionFeatures(), bool otherDesktops = false,
                  AppRigTabs makeTabs = {});
  explicit AppRig(AppRigSetup setup);

  // A key press as the keyboard source hands it over (Alt held), through the
  // program's input filter.
  bool press(int64_t keyCode, const std::string& characters);

  SwivaneProgram& program() const { return *composed->program; }

  // The panel under a point, as the test sets it.
  std::optional<Rect> panelFrame;
  std::vector<Point> panelQueries;
  std::shared_ptr<SwivaneInputHost> inputHost;
  // The keyboard and mouse as the program wires them, over a simulated source.
  std::shared_ptr<AppRigInput> keyboard;
  // What the program's root built for the rig.
  std::shared_ptr<AppRigComposition> composed;

 private:
  AppRig(AppRigSetup setup, std::shared_ptr<AppRigComposition> parts);
};

}  // namespace velkor::testing
