#include "panel/qt/QtStatusMenu.h"

#include <utility>

#include <QAction>
#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <algorithm>

namespace velkor {

namespace {

const MenuEntry* findEntry(const std::vector<MenuEntry>& list, int id) {
  for (const auto& e : list) {
    if (e.id == id) return &e;
    if (e.submenu)
      if (const MenuEntry* found = findEntry(*e.submenu, id)) return found;
  }
  return nullptr;
}

// The tray has no text, only an icon: the title drawn into one.
QIcon iconWithTitle(const std::string& title) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  QFont font = painter.font();
  font.setPixelSize(26);
  painter.setFont(font);
  painter.setPen(QGuiApplication::palette().color(QPalette::WindowText));
  painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromStdString(title));
  return QIcon(pixmap);
}

}  // namespace

QtStatusMenu::QtStatusMenu(std::shared_ptr<StatusMenuModel> model, std::function<void(const std::string&)> onCommand)
    : model_(std::move(model)), onCommand_(std::move(onCommand)), menu_(std::make_unique<QMenu>()) {
  // Only the status menu itself starts and stops a fill, not its submenus.
  QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] {
    model_->menuWillOpen();
    refresh();
  });
  QObject::connect(menu_.get(), &QMenu::aboutToHide, menu_.get(), [this] { model_->menuDidClose(); });
  refresh();
}

QtStatusMenu::~QtStatusMenu() {
  // The tray refers to the menu; it goes first.
  tray_.reset();
}

void QtStatusMenu::showUpdateItem(const std::string& title, bool enabled) {
  model_->setUpdateItem(UpdateMenuItem{title, enabled});
  refresh();
}

void QtStatusMenu::install(const std::string& title) {
  title_ = title;
  menu_->setTitle(QString::fromStdString(title));
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    if (auto told = std::exchange(noTray_, nullptr)) told();
    return;
  }
  if (!tray_) {
    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setContextMenu(menu_.get());
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, menu_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                       if (reason == QSystemTrayIcon::Trigger) popup(QCursor::pos());
                     });
  }
  tray_->setIcon(iconWithTitle(title));
  tray_->setToolTip(QString::fromStdString(title));
  tray_->show();
}

void QtStatusMenu::popup(const QPoint& at) { menu_->popup(at); }

void QtStatusMenu::refresh() { syncLevel(menu_.get(), model_->entries()); }

QAction* QtStatusMenu::makeAction(QMenu* menu, int id) {
  auto* action = new QAction(menu);
  QObject::connect(action, &QAction::triggered, menu_.get(), [this, id] { triggered(id); });
  actions_[id] = action;
  return action;
}

void QtStatusMenu::apply(QAction* action, const MenuEntry& entry) {
  action->setSeparator(entry.separator);
  action->setText(QString::fromStdString(entry.title));
  action->setEnabled(entry.enabled);
  action->setVisible(!entry.hidden);
  action->setCheckable(entry.checked.has_value());
  if (entry.checked) action->setChecked(*entry.checked);
  if (entry.iconPID && icons_) {
    const QImage image = icons_(*entry.iconPID);
    if (!image.isNull())
      action->setIcon(QIcon(QPixmap::fromImage(image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation))));
  }
  if (!entry.keyEquivalent.empty())
    action->setShortcut(QKeySequence(QString::fromStdString("Ctrl+" + entry.keyEquivalent)));
}

void QtStatusMenu::forget(int id) {
  if (auto sub = submenus_.find(id); sub != submenus_.end()) {
    QMenu* menu = sub->second;
    submenus_.erase(sub);
    for (int child : levelIDs_[menu]) forget(child);
    levelIDs_.erase(menu);
    menu->deleteLater();
  }
  if (auto it = actions_.find(id); it != actions_.end()) {
    QAction* action = it->second;
    actions_.erase(it);
    action->deleteLater();
  }
}

void QtStatusMenu::syncLevel(QMenu* menu, const std::vector<MenuEntry>& entries) {
  std::vector<int> ids;
  ids.reserve(entries.size());
  for (const auto& e : entries) ids.push_back(e.id);
  std::vector<int>& known = levelIDs_[menu];
  if (known != ids) {
    for (QAction* action : menu->actions()) menu->removeAction(action);
    for (int old : known)
      if (std::find(ids.begin(), ids.end(), old) == ids.end()) forget(old);
    for (const auto& e : entries) {
      auto it = actions_.find(e.id);
      menu->addAction(it != actions_.end() ? it->second : makeAction(menu, e.id));
    }
    levelIDs_[menu] = ids;
  }
  for (const auto& e : entries) {
    QAction* action = actions_.at(e.id);
    apply(action, e);
    if (!e.submenu) continue;
    auto sub = submenus_.find(e.id);
    if (sub == submenus_.end()) {
      sub = submenus_.emplace(e.id, new QMenu(menu)).first;
      action->setMenu(sub->second);
    }
    sub->second->setTitle(QString::fromStdString(e.title));
    syncLevel(sub->second, *e.submenu);
  }
}

void QtStatusMenu::triggered(int id) {
  const MenuEntry* entry = findEntry(model_->entries(), id);
  if (!entry) return;
  if (entry->target || entry->featureID) {
    model_->choose(id);
    return;
  }
  if (!entry->action.empty() && onCommand_) onCommand_(entry->action);
}

}  // namespace velkor
