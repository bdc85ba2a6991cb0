#pragma once
// What the panel's buttons report. The click and menu handlers live with the
// controller's actions; every operation defaults to doing nothing.
#include "panel/PanelScene.h"

class QMenu;
class QWidget;

namespace velkor {

class PanelInteraction {
 public:
  virtual ~PanelInteraction() = default;
  virtual void buttonClicked(const ButtonSpec&) {}
  // The row's context menu, built when it is asked for; none: no menu.
  virtual QMenu* contextMenu(const ButtonSpec&, QWidget* /*parent*/) { return nullptr; }
};

}  // namespace velkor
