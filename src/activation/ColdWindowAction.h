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

  static ColdWindowAction of(Kind kind) {
    ColdWindowAction action;
    action.kind = kind;
    return action;
  }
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

inline const ColdWindowAction ColdWindowAction::activate = ColdWindowAction::of(Kind::activate);
inline const ColdWindowAction ColdWindowAction::close = ColdWindowAction::of(Kind::close);
inline const ColdWindowAction ColdWindowAction::minimize = ColdWindowAction::of(Kind::minimize);
inline const ColdWindowAction ColdWindowAction::toggleFullScreen = ColdWindowAction::of(Kind::toggleFullScreen);
inline const ColdWindowAction ColdWindowAction::zoom = ColdWindowAction::of(Kind::zoom);
inline const ColdWindowAction ColdWindowAction::resolve = ColdWindowAction::of(Kind::resolve);

}  // namespace velkor
