#include "app/PluginSessionRefresh.h"

#include "core/Switcher.h"
#include "panel/qt/QtSwitcherPanel.h"

namespace velkor {

std::function<void(bool, bool)> pluginSessionRefresh(std::weak_ptr<Switcher> switcher, QtSwitcherPanel* panel) {
  return [switcher = std::move(switcher), panel](bool rescheduleExpansion, bool positionChanged) {
    auto s = switcher.lock();
    if (!s) return;
    if (rescheduleExpansion) {
      s->cancelScheduledExpansion();
    }
    s->render();
    // A redraw keeps a visible panel's top edge; a new position moves it.
    if (positionChanged && panel) panel->repositionVisiblePanels();
    if (rescheduleExpansion) s->scheduleExpansion();
  };
}

}  // namespace velkor
