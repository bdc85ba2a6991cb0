#pragma once
// The widget toolkit's own connection to the window system, over which it
// draws the panels. The program asks through it for what must come after the
// toolkit's own requests: a map after the moves and hints it sent, a sync
// answer after the maps and unmaps. Only a toolkit on X11 has one; elsewhere
// (the simulated desktop draws off screen) there is none, and the toolkit's
// own show and hide serve.
#include <cstdint>

namespace velkor {

class ToolkitConnection {
 public:
  virtual ~ToolkitConnection() = default;
  // Maps or unmaps one of the toolkit's native windows, and sends it.
  virtual void setMapped(uintptr_t nativeWindow, bool mapped) = 0;
  // Sends what the toolkit has queued.
  virtual void flush() = 0;
  // Returns once the server has handled everything sent before it.
  virtual void roundTrip() = 0;
  // Whether one of the toolkit's native windows is still on the display (a
  // round trip): another program may have destroyed it.
  virtual bool windowExists(uintptr_t nativeWindow) = 0;
};

}  // namespace velkor
