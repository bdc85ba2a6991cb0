#pragma once
// The shortcuts an input source takes for the program, and why one could not
// be taken: what the program asks of any backend's key grabs, and what it
// tells the user when they fail.
#include <cstdint>
#include <optional>

namespace velkor {

// A key (ANSI code) with the modifier flags it is pressed with.
struct GrabbedShortcut {
  int64_t keyCode = 0;
  uint64_t modifiers = 0;
  friend bool operator==(const GrabbedShortcut&, const GrabbedShortcut&) = default;
};

enum class InputSourceErrorKind {
  connectionLost,
  extensionMissing,   // the display server lacks the input extension (XInput 2.2 on X11)
  keyAlreadyGrabbed,  // another client holds the shortcut
  unmappableKey,      // no key at that position, or an fn shortcut
  keyboardGrabbed,    // another client holds the whole keyboard
  failed,
};

struct InputSourceError {
  InputSourceErrorKind kind = InputSourceErrorKind::failed;
  std::optional<GrabbedShortcut> shortcut;  // the shortcut that failed, when one did
  std::optional<int> serverError;           // the display server's error code, when it gave one
};

}  // namespace velkor
