#pragma once
// Whether the edge sidebar should be on screen: the mode, the visible flag,
// the arming of the screen edge and the pending hide deadline. Pure: callers
// pass pointer facts and the time, then make the panel follow `visible`.
#include <optional>

#include "core/SwitcherInput.h"

namespace velkor {

enum class SidebarRegion { outside, sidebar, switcher };

struct SidebarOutcome {
  bool switcherHidden = false;
};

struct SidebarInteraction {
  SidebarMode mode = SidebarMode::disabled;
  bool visible = false;
  bool switcherVisible = false;
  double hideDelay = 0.25;
  std::optional<double> hideDeadline;
  bool edgeArmed = true;

  SidebarOutcome click(SidebarRegion region);
  SidebarOutcome pointerChanged(bool atEdge, bool insideSidebar, double time);
  // A new mode: `always` starts visible, the others hidden; armed, no deadline.
  void changeMode(SidebarMode next);
  // The tick's step: an edge-hover sidebar whose deadline passed hides.
  void expire(double now);
};

}  // namespace velkor
