#pragma once
// The menu-bar item and its menu, drawn from the status menu model. The menu
// mirrors the model's entry tree by entry id: a level whose ids changed is
// laid out again, other entries only take their new title and state, so a
// submenu the user holds open stays put while its windows arrive.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/StatusMenuModel.h"
#include "core/SwitcherNeighbours.h"

// Qt after our headers: its keyword macros would clash with their names.
#include <QImage>
#include <QMenu>
#include <QPoint>
#include <QSystemTrayIcon>

namespace velkor {

class QtStatusMenu : public SwitcherStatusItem {
 public:
  // `onCommand` gets the action of a fixed command ("showPreferences",
  // "quit", ...); window entries go to the model.
  QtStatusMenu(std::shared_ptr<StatusMenuModel> model, std::function<void(const std::string&)> onCommand);
  ~QtStatusMenu() override;
  QtStatusMenu(const QtStatusMenu&) = delete;
  QtStatusMenu& operator=(const QtStatusMenu&) = delete;

  // Puts up the tray icon where the desktop has a tray; the menu exists
  // either way and can be popped up directly.
  void install(const std::string& title) override;
  // Where application entries get their icons (null until one has loaded; a
  // refresh afterwards shows it).
  void setIcons(std::function<QImage(int32_t pid)> icons) { icons_ = std::move(icons); }
  // Called once, at the first install that finds no tray to put the icon in.
  void onNoTray(std::function<void()> told) { noTray_ = std::move(told); }
  void showUpdateItem(const std::string& title, bool enabled) override;
  // The model's tree changed: bring the menu (open or not) up to date.
  void refresh();
  void popup(const QPoint& at);

  QMenu& menu() { return *menu_; }
  // None before install or without a tray.
  QSystemTrayIcon* trayIcon() { return tray_.get(); }
  const std::string& title() const { return title_; }

 private:
  void syncLevel(QMenu* menu, const std::vector<MenuEntry>& entries);
  QAction* makeAction(QMenu* menu, int id);
  void apply(QAction* action, const MenuEntry& entry);
  void forget(int id);
  void triggered(int id);

  std::shared_ptr<StatusMenuModel> model_;
  std::function<void(const std::string&)> onCommand_;
  std::function<void()> noTray_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::string title_;
  std::map<QMenu*, std::vector<int>> levelIDs_;
  std::map<int, QAction*> actions_;
  std::map<int, QMenu*> submenus_;
  std::function<QImage(int32_t)> icons_;
};

}  // namespace velkor
