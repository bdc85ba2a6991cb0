#pragma once
// A row's menu as a Qt menu: one action per item, titled as given, and the
// model's callbacks told as the menu shows, chooses and goes.
#include "panel/PanelMenu.h"

class QMenu;
class QWidget;

namespace velkor {

// The caller owns the menu (or gives it to `parent`).
QMenu* buildQtPanelMenu(PanelMenu model, QWidget* parent);

}  // namespace velkor
