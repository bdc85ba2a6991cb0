#pragma once
// What the input handling asks of the program beyond the controller's
// neighbours: the pointer, the switcher panel under it, whether an
// activation is still running, and the close and letter actions of an open
// session. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/SwitcherInput.h"
#include "foundation/Geometry.h"
#include "platform/Screens.h"

namespace velkor {

class ActivationController;
class PluginRuns;
class Sidebar;
class QtSwitcherPanel;
class TrackpadGestures;
class WindowActions;
class WindowGroups;

class SwivaneInputHost final : public SwitcherInputHost {
 public:
  // The frame of the switcher or mirror panel under a point; none off them.
  using PanelFinder = std::function<std::optional<Rect>(const Point&)>;

  // `screens` outlives the host; the activation and the window actions are
  // attached once they exist.
  SwivaneInputHost(const Screens& screens, PanelFinder panelAt);

  // The plugin action bound to a letter; none when nothing is bound.
  void setPluginActions(std::function<std::optional<PluginAction>(char)> find) { pluginActions_ = std::move(find); }

  void attach(std::weak_ptr<ActivationController> activation, std::weak_ptr<WindowActions> actions) {
    activation_ = std::move(activation);
    actions_ = std::move(actions);
  }

  void attachWindowGroups(std::weak_ptr<WindowGroups> groups) { groups_ = std::move(groups); }
  // Where a letter bound to a plugin runs it.
  void attachPluginRuns(std::weak_ptr<PluginRuns> runs) { pluginRuns_ = std::move(runs); }

  // The visible switcher or mirror panel of `panel` that holds the point.
  static std::optional<Rect> panelUnder(const QtSwitcherPanel& panel, const Point& point);

  Point pointerLocation() const override;
  std::optional<Rect> switcherPanel(const Point& point) const override;

  // An activation request or gate, a display move or a desktop move still running.
  bool activationInFlight() const override;

  // A key, click or scroll during a swipe's session ends it without committing.
  void attachTrackpad(std::weak_ptr<TrackpadGestures> trackpad) { trackpad_ = std::move(trackpad); }
  void cancelTrackpadSession() override;

  void closeSelected() override;
  void performWindowAction(WindowAction action) override;
  // The space bar: the large preview, when the program has one.
  void toggleQuickLook() override {
    if (onToggleQuickLook) onToggleQuickLook();
  }
  std::function<void()> onToggleQuickLook;
  std::optional<PluginAction> pluginAction(char letter) const override {
    return pluginActions_ ? pluginActions_(letter) : std::nullopt;
  }

  void runPlugin(const PluginAction& action) override;

  // Saving and restoring window groups, and a running restore's gate.
  void manageWindowGroups(bool save) override;
  bool workspaceFocusPending() const override;
  void clearWorkspaceFocusPending() override;
  bool coldWorkspaceResolutionPending() const override;
  void cancelWorkspaceRestore() override;

  // The edge sidebar. With `eventLocations`, mouse events carry the pointer
  // position their source read with them (the X input source does).
  void attachSidebar(std::weak_ptr<Sidebar> sidebar, bool eventLocations) {
    sidebar_ = std::move(sidebar);
    eventLocations_ = eventLocations;
  }
  Point eventLocation(const InputEvent& event) const override;
  bool sidebarContextMenuTracking() const override;
  SidebarMode sidebarMode() const override;
  bool sidebarVisible() const override;
  bool sidebarPanelVisible() const override;
  std::optional<Rect> sidebarFrame() const override;
  std::optional<Rect> sidebarTargetScreen(const Point& pointer) const override;
  bool sidebarDisplayed(const Rect& screen) const override;
  void sidebarClickOutside() override;
  void sidebarPointerChanged(bool atEdge, bool insideSidebar, double time) override;
  void syncSidebarVisibility() override;
  void showSidebar() override;

 private:
  const Screens& screens_;
  PanelFinder panelAt_;
  std::weak_ptr<ActivationController> activation_;
  std::weak_ptr<WindowActions> actions_;
  std::weak_ptr<WindowGroups> groups_;
  std::weak_ptr<PluginRuns> pluginRuns_;
  std::function<std::optional<PluginAction>(char)> pluginActions_;
  std::weak_ptr<TrackpadGestures> trackpad_;
  std::weak_ptr<Sidebar> sidebar_;
  bool eventLocations_ = false;
};

}  // namespace velkor
