/*
 * Turns clicks, pointer samples and clock ticks into changes of the visible flag. An edge-hover
 * sidebar that the pointer leaves gets a deadline, and a later expire call hides it.
 */
#include "sidebar/SidebarInteraction.h"

#include <cmath>

namespace velkor {

SidebarOutcome SidebarInteraction::click(SidebarRegion region) {
  if (region == SidebarRegion::switcher && switcherVisible) return {};
  if (region == SidebarRegion::sidebar && visible) return {};
  SidebarOutcome outcome{switcherVisible};
  switcherVisible = false;
  if (mode == SidebarMode::edgeHover) {
    visible = false;
    hideDeadline.reset();
    // A pointer still resting on the edge must not reopen the sidebar just dismissed; a sample
    // away from the edge arms it again.
    edgeArmed = false;
  }
  return outcome;
}

SidebarOutcome SidebarInteraction::pointerChanged(bool atEdge, bool insideSidebar, double time) {
  if (!std::isfinite(time)) return {};
  if (atEdge) {
    if (mode != SidebarMode::edgeHover) return {};
    if (edgeArmed) visible = true;
  } else {
    edgeArmed = true;
    if (mode != SidebarMode::edgeHover) return {};
  }
  if (!visible) return {};
  if (atEdge || insideSidebar) {
    hideDeadline.reset();
    return {};
  }
  // Further samples outside keep the first deadline: left at 10.0, it is due at 10.25 by default.
  if (!hideDeadline) hideDeadline = time + hideDelay;
  return {};
}

void SidebarInteraction::changeMode(SidebarMode next) {
  mode = next;
  visible = next == SidebarMode::always;
  hideDeadline.reset();
  edgeArmed = true;
}

void SidebarInteraction::expire(double now) {
  if (std::isfinite(now) && mode == SidebarMode::edgeHover && hideDeadline && *hideDeadline <= now) {
    visible = false;
    hideDeadline.reset();
  }
}

}  // namespace velkor
