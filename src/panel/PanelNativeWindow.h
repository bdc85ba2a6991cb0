#pragma once
// What a panel's native window needs of the window system beyond what the
// toolkit does; both are none off X11.
#include <cstdint>
#include <functional>

#include "panel/PanelWindowConfiguration.h"

namespace velkor {

struct PanelNativeWindow {
  // Tells the window system about a native window before it is first mapped
  // (its desktops and level); the toolkit has no words for them.
  std::function<void(uintptr_t nativeWindow, const PanelWindowConfiguration&)> hints;
  // Maps or unmaps a native window that the toolkit keeps shown. The
  // toolkit's own show asks the server for the window's state before the map,
  // a round trip that a server busy with another client makes long, and
  // resends every hint; the window's hints stay set while it is unmapped.
  std::function<void(uintptr_t nativeWindow, bool mapped)> map;
  // Hands what the toolkit has queued for the window system to it now,
  // rather than at the toolkit's next flush.
  std::function<void()> flush;
};

}  // namespace velkor
