#include "panel/qt/QtPanelMenu.h"

#include <memory>

#include <QAction>
#include <QMenu>
#include <QString>
#include <QTimer>

namespace velkor {

namespace {

// A menu title shown as it is: '&' would otherwise mark a mnemonic.
QString literalTitle(const std::string& title) {
  return QString::fromStdString(title).replace(QLatin1Char('&'), QLatin1String("&&"));
}

}  // namespace

QMenu* buildQtPanelMenu(PanelMenu model, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setSeparatorsCollapsible(false);
  auto chosen = std::move(model.chosen);
  for (size_t i = 0; i < model.items.size(); ++i) {
    QAction* action = menu->addAction(literalTitle(model.items[i].title));
    action->setEnabled(model.items[i].enabled);
    QObject::connect(action, &QAction::triggered, menu, [chosen, i] {
      if (chosen) chosen(i);
    });
  }
  if (model.opened) QObject::connect(menu, &QMenu::aboutToShow, menu, std::move(model.opened));
  // A redraw deletes the button and its open menu with it, unannounced: the
  // menu's end is its hiding or its destruction, whichever comes first.
  auto closed = std::make_shared<std::function<void()>>(std::move(model.closed));
  auto didClose = [closed] {
    if (!*closed) return;
    // Qt hides the menu before it sends the chosen item's action: the close
    // is told on the next turn, after the choice.
    QTimer::singleShot(0, std::move(*closed));
    *closed = nullptr;
  };
  QObject::connect(menu, &QMenu::aboutToHide, menu, didClose);
  QObject::connect(menu, &QObject::destroyed, didClose);
  return menu;
}

}  // namespace velkor
