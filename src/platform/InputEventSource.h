#pragma once
// The keyboard, mouse and scroll event stream, seen by one active filter at its
// head: each event is passed on or swallowed. Key codes are ANSI hardware key
// codes; flags are event-flag masks (command 0x100000, option 0x80000, control
// 0x40000, shift 0x20000, fn 0x800000).
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/Geometry.h"

namespace velkor {

enum class InputEventType : uint32_t {
  leftMouseDown = 1,
  rightMouseDown = 3,
  mouseMoved = 5,
  keyDown = 10,
  keyUp = 11,
  flagsChanged = 12,
  scrollWheel = 22,
  tapDisabledByTimeout = 0xFFFFFFFE,
  tapDisabledByUserInput = 0xFFFFFFFF,
};

namespace eventflag {
inline constexpr uint64_t shift = 0x20000;
inline constexpr uint64_t control = 0x40000;
inline constexpr uint64_t option = 0x80000;
inline constexpr uint64_t command = 0x100000;
inline constexpr uint64_t fn = 0x800000;
inline constexpr uint64_t modifierMask = 0x1E0000;
}  // namespace eventflag

struct InputEvent {
  InputEventType type = InputEventType::keyDown;
  uint64_t flags = 0;
  int64_t keyCode = 0;
  bool autorepeat = false;
  std::string charactersIgnoringModifiers;
  double scrollDeltaX = 0, scrollDeltaY = 0;  // lines (or points when continuous)
  bool scrollContinuous = false;              // from a trackpad
  Point location;                             // bottom-left, y-up
  double timestamp = 0;                       // seconds
};

enum class InputDisposition { pass, swallow };
using InputHandler = std::function<InputDisposition(const InputEvent&)>;

class InputEventSource {
 public:
  virtual ~InputEventSource() = default;
  // Whether this process may listen to input (asks nothing).
  virtual bool listenAccessGranted() const = 0;
  // Installs the filter; false when it cannot be created. The handler runs on the
  // main thread; a disabled filter reports that through the handler with a
  // tapDisabled* event and passes everything until enabled again.
  virtual bool install(InputHandler handler) = 0;
  virtual void uninstall() = 0;
  virtual bool isInstalled() const = 0;
  // Enabling a filter that is enabled already takes again what it could not
  // take before (a shortcut another program held), where that applies.
  virtual void setEnabled(bool enabled) = 0;
  virtual bool isEnabled() const = 0;
};

}  // namespace velkor
