#pragma once
// Where a window may go when it moves to another desktop, and whether it got
// there. Pure rules over the desktop layout: every layout that fails a check
// (a zero or repeated Space id, an empty or repeated display, a window on
// more or fewer than one Space) has no destination, so a move never goes to
// an ambiguous Space.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "spaces/DesktopSpaces.h"

namespace velkor {

struct SpaceMoveDestination {
  uint64_t id = 0;
  std::string display;
  int displayIndex = 0;  // the display's position in the layout
  int desktopIndex = 0;  // the Space's position in its display's list (the window's own Space counts)
  friend bool operator==(const SpaceMoveDestination&, const SpaceMoveDestination&) = default;
};

namespace SpaceMovePlanner {

using Layout = std::vector<DesktopSpaces>;

// Every Space of every display but the window's own, in layout order.
std::optional<std::vector<SpaceMoveDestination>> destinations(const std::optional<SpaceIdSet>& source,
                                                              const std::optional<Layout>& desktops);
// The Space before (-1) or after (+1) the window's on its display; no wrap-around.
std::optional<uint64_t> destination(const std::optional<SpaceIdSet>& source, const std::optional<Layout>& desktops,
                                    int direction);
// `selected` when it is one of the destinations.
std::optional<uint64_t> destinationSelected(const std::optional<SpaceIdSet>& source,
                                            const std::optional<Layout>& desktops, uint64_t selected);
// The window sits on a full-screen Space (listed only in the switchable layout).
bool isFullScreen(const std::optional<SpaceIdSet>& source, const std::optional<Layout>& desktops,
                  const std::optional<Layout>& switchable);
// The window was on exactly one Space, not the target, and is now on the target alone.
bool confirmed(const std::optional<SpaceIdSet>& source, uint64_t target, const std::optional<SpaceIdSet>& current);

}  // namespace SpaceMovePlanner
}  // namespace velkor
