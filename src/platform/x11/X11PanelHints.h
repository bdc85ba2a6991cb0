#pragma once
// What the window manager is told about a switcher, notice or toast window
// before it is mapped: shown on every desktop (the desktop number 0xFFFFFFFF
// and the sticky state) and kept above ordinary windows.
#include <cstdint>

#include "foundation/Result.h"
#include "platform/x11/XConnection.h"

namespace velkor {

// Sets the hints on the unmapped `window` (another client's window is fine)
// and waits until the server has them, so a map request sent afterwards on
// any connection finds them. States already present are kept.
Result<void, XError> applyPanelWindowHints(XConnection& x, uint32_t window, bool allDesktops, bool above);

}  // namespace velkor
