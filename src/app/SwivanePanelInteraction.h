#pragma once
// The panel's clicks and context menus in the program: every button goes to
// the handler of its action (the activation controller's row and thumbnail
// clicks, the result and tray clicks), and a row's right click gets a menu
// built from the window actions' model. Main thread only; every peer is held
// weakly, so a click that arrives after its peer has gone does nothing.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panel/qt/PanelInteraction.h"

namespace velkor {

class ActivationController;
class Switcher;
class SwitcherBrowserTabs;
class WindowActions;
class WindowGroups;
struct SwitcherContextAction;
struct WindowContextMenu;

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
  QMenu* contextMenu(const ButtonSpec& spec, QWidget* parent) override;
  std::vector<ThumbnailActionSpec> thumbnailActions(const ThumbnailActionsHook& hook, const Size& cell) override;
  void thumbnailActionClicked(const ButtonSpec& spec, const std::string& identifier) override;

  // A menu with the model's items in order, every one enabled, titled exactly
  // as the model says; choosing one hands its action to `chosen`. The caller
  // owns the menu (or gives it to `parent`).
  static QMenu* buildMenu(const WindowContextMenu& model, QWidget* parent,
                          std::function<void(const SwitcherContextAction&)> chosen);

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
