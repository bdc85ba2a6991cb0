#pragma once
// The panel's clicks and context menus in the program: every button goes to
// the handler of its action (the activation controller's row and thumbnail
// clicks, the result and tray clicks), and a row's right click gets the
// window actions' menu model, which the panel shows. Main thread only; every peer is held
// weakly, so a click that arrives after its peer has gone does nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/PanelInteraction.h"

namespace velkor {

class ActivationController;
class Switcher;
class SwitcherBrowserTabs;
class WindowActions;
class WindowGroups;

class SwivanePanelInteraction final : public PanelInteraction {
 public:
  // `browserTabs` (may be null: no tray tabs) outlives this object.
  explicit SwivanePanelInteraction(const SwitcherBrowserTabs* browserTabs = nullptr) : browserTabs_(browserTabs) {}

  // The peers are made after the panel that reports to this object.
  void attach(std::weak_ptr<Switcher> switcher, std::weak_ptr<ActivationController> activation,
              std::weak_ptr<WindowActions> actions);

  void attachWindowGroups(std::weak_ptr<WindowGroups> groups) { groups_ = std::move(groups); }
  // The open session's keyboard grab (the X display's; none elsewhere): a row
  // menu takes the keyboard while it is open, the session takes it back after.
  void attachKeyboardGrab(std::function<void(bool open)> grab) { keyboardGrab_ = std::move(grab); }

  void buttonClicked(const ButtonSpec& spec) override;
  // The window actions' model of the row's menu; the chosen item goes back
  // to the window actions.
  std::optional<PanelMenu> contextMenu(const ButtonSpec& spec) override;
  std::vector<ThumbnailActionSpec> thumbnailActions(const ThumbnailActionsHook& hook, const Size& cell) override;
  void thumbnailActionClicked(const ButtonSpec& spec, const std::string& identifier) override;

  // The controller's side of a row menu's life: while it is open, key input
  // and Space or accessibility redraws wait; when it closes, the postponed
  // work runs. The close is handled after the menu's choice (if any).
  static void contextMenuWillOpen(Switcher& switcher);
  static void contextMenuDidClose(const std::weak_ptr<Switcher>& switcher);

 private:
  std::weak_ptr<Switcher> switcher_;
  std::weak_ptr<ActivationController> activation_;
  std::weak_ptr<WindowActions> actions_;
  std::weak_ptr<WindowGroups> groups_;
  const SwitcherBrowserTabs* browserTabs_;
  std::function<void(bool open)> keyboardGrab_;
};

}  // namespace velkor
