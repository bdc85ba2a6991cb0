#pragma once
// The model of a row's right-click menu in a persistent switcher. The panel's
// toolkit layer turns it into a real menu (automatic enabling off, so every
// item is enabled; the controller as its delegate) and sends the chosen
// item's action back to WindowActions::contextWindowAction.
#include <string>
#include <vector>

#include "foundation/Uuid.h"
#include "model/WindowAction.h"
#include "model/WindowItem.h"

namespace velkor {

// What one menu item carries: the row as drawn, the session that drew it and
// the action.
struct SwitcherContextAction {
  WindowItem item;
  Uuid session;
  WindowAction action;
};

struct WindowContextMenuItem {
  std::string title;
  SwitcherContextAction action;
};

struct WindowContextMenu {
  std::vector<WindowContextMenuItem> items;  // never empty
};

}  // namespace velkor
