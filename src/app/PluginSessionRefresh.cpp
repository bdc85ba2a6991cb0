#include "app/PluginSessionRefresh.h"

#include "core/Switcher.h"
#include "panel/qt/QtSwitcherPanel.h"

namespace velkor {

std::function<void(bool, bool)> pluginSessionRefresh(std::weak_ptr<Switcher> switcher, QtSwitcherPanel* panel) {
  return [switcher = std::move(switcher), panel](bool rescheduleExpansion, bool positionChanged) {
    auto s = switcher.lock();
    if (!s) return;
    if (rescheduleExpansion) {
      if (s->expansion.expandTimer) s->executors().main.cancel(*s->expansion.expandTimer);
      s->expansion.expandTimer.reset();
      s->expansion.scheduledExpansionPID.reset();
    }
    s->render();
    // A redraw keeps a visible panel's top edge; a new position moves it.
    if (positionChanged && panel) panel->repositionVisiblePanels();
    if (rescheduleExpansion) s->scheduleExpansion();
  };
}

}  // namespace velkor
