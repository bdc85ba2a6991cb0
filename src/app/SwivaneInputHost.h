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
class QtSwitcherPanel;
class TrackpadGestures;
class WindowActions;

class SwivaneInputHost final : public SwitcherInputHost {
 public:
  // The frame of the switcher or mirror panel under a point; none off them.
  using PanelFinder = std::function<std::optional<Rect>(const Point&)>;

  // `screens` outlives the host; the activation and the window actions are
  // attached once they exist.
  SwivaneInputHost(const Screens& screens, PanelFinder panelAt);

  void attach(std::weak_ptr<ActivationController> activation, std::weak_ptr<WindowActions> actions) {
    activation_ = std::move(activation);
    actions_ = std::move(actions);
  }

  // The visible switcher or mirror panel of `panel` that holds the point.
  static std::optional<Rect> panelUnder(const QtSwitcherPanel& panel, const Point& point);

  Point pointerLocation() const override;
  std::optional<Rect> switcherPanel(const Point& point) const override;

  // An activation request or gate, or a display move, still running.
  bool activationInFlight() const override;

  // A key, click or scroll during a swipe's session ends it without committing.
  void attachTrackpad(std::weak_ptr<TrackpadGestures> trackpad) { trackpad_ = std::move(trackpad); }
  void cancelTrackpadSession() override;

  void closeSelected() override;
  void performWindowAction(const std::string& action) override;

  // Window-group restores, the large preview, plugins and
  // the edge sidebar keep the defaults: those areas are not in this program.

 private:
  const Screens& screens_;
  PanelFinder panelAt_;
  std::weak_ptr<ActivationController> activation_;
  std::weak_ptr<WindowActions> actions_;
  std::weak_ptr<TrackpadGestures> trackpad_;
};

}  // namespace velkor
