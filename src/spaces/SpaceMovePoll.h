#pragma once
// Proving that a window reached the Space it was asked to move to: its Spaces
// are read again every 0.2 s, at most 8 times (0.2 s to 1.6 s after the
// request), until they are exactly the target. Shared by the switcher's
// desktop moves and window-group restores. The polls run wherever `schedule`
// runs them (normally the move's own serial queue).
#include <cstdint>
#include <functional>

#include "spaces/DesktopSpaces.h"
#include "spaces/SpaceMembershipReader.h"

namespace velkor::SpaceMovePoll {

inline constexpr double interval = 0.2;
inline constexpr int polls = 8;

using Schedule = std::function<void(double delay, std::function<void()> work)>;

// Starts polling `interval` from now. Before each poll `proceed` is asked;
// false ends the polling silently. `done(true)` once the window is proven on
// the target alone (SpaceMovePlanner::confirmed against `source`);
// `done(false)` when the last poll did not prove it.
void start(Schedule schedule, SpaceMembershipReader reader, uint32_t windowID, SpaceIdSet source, uint64_t target,
           std::function<bool()> proceed, std::function<void(bool confirmed)> done);

}  // namespace velkor::SpaceMovePoll
