#pragma once
// Background looks at a window that is being closed or whose application is
// quitting, and the proof that a row's element still is that live window.
// Safe on any thread; they read Accessibility and the window server only.
#include <cstdint>
#include <optional>
#include <vector>

#include "activation/ProcessCheck.h"
#include "model/WindowItem.h"
#include "platform/Accessibility.h"
#include "platform/WindowServer.h"
#include "platform/ScreenWindowSnapshot.h"

namespace velkor {

enum class WindowCloseObservation {
  closed,       // the window is gone
  savePrompt,   // a modal window, sheet or dialog is up
  waiting,      // still there, no sheet
  unavailable,  // nothing could be decided
};

// One look at a closing window. A prompt in a window of its own carries that
// window's number: it takes the keyboard only when it is activated itself; the
// window manager may give the focus to the window it asks about otherwise.
struct WindowCloseLook {
  WindowCloseObservation seen = WindowCloseObservation::unavailable;
  std::optional<uint32_t> prompt;
};

// A window's close button as read.
struct WindowCloseButton {
  enum class Kind { found, busy, missing } kind = Kind::missing;
  AXElementRef element;  // set for found
};

struct WindowProbe {
  Accessibility& accessibility;
  const WindowServer& windowServer;
  ProcessCheck processCheck;

  WindowCloseLook persistentCloseObservation(const WindowItem& row) const;
  // The row's window-server number, only when the row's element provably is
  // that live window of that application (see the definition in the .cpp).
  std::optional<uint32_t> workspaceWindowID(const WindowItem& row,
                                            const std::optional<std::vector<ScreenWindowSnapshot>>& server) const;
  WindowCloseButton closeButton(const AXElementRef& window) const;
  std::optional<std::vector<ScreenWindowSnapshot>> snapshot() const;
};

}  // namespace velkor
