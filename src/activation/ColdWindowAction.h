#pragma once
// What the other-Space activation does once the window's Space is shown.
#include <cstdint>
#include <optional>
#include <vector>

#include "spaces/DesktopSpaces.h"

namespace velkor {

struct ColdWindowAction {
  enum class Kind { move, activate, close, minimize, toggleFullScreen, zoom, resolve };
  Kind kind = Kind::resolve;
  // A move only: -1 previous, +1 next desktop (used without a destination),
  // a chosen desktop, and the desktops and the window's Spaces as read when
  // the move was planned (the final move is refused when they changed).
  int direction = 0;
  std::optional<uint64_t> destination;
  std::vector<DesktopSpaces> layout;
  SpaceIdSet source;

  static const ColdWindowAction activate;
  static const ColdWindowAction close;
  static const ColdWindowAction minimize;
  static const ColdWindowAction toggleFullScreen;
  static const ColdWindowAction zoom;
  static const ColdWindowAction resolve;
  static ColdWindowAction move(int direction, std::optional<uint64_t> destination, std::vector<DesktopSpaces> layout,
                               SpaceIdSet source) {
    return ColdWindowAction{Kind::move, direction, destination, std::move(layout), std::move(source)};
  }
  friend bool operator==(const ColdWindowAction&, const ColdWindowAction&) = default;
};

inline const ColdWindowAction ColdWindowAction::activate{Kind::activate};
inline const ColdWindowAction ColdWindowAction::close{Kind::close};
inline const ColdWindowAction ColdWindowAction::minimize{Kind::minimize};
inline const ColdWindowAction ColdWindowAction::toggleFullScreen{Kind::toggleFullScreen};
inline const ColdWindowAction ColdWindowAction::zoom{Kind::zoom};
inline const ColdWindowAction ColdWindowAction::resolve{Kind::resolve};

}  // namespace velkor
