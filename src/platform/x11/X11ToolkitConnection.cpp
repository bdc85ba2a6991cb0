#include "platform/x11/X11ToolkitConnection.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace velkor {

void X11ToolkitConnection::setMapped(uintptr_t nativeWindow, bool mapped) {
  const auto window = static_cast<xcb_window_t>(nativeWindow);
  if (mapped)
    xcb_map_window(connection_, window);
  else
    xcb_unmap_window(connection_, window);
  xcb_flush(connection_);
}

void X11ToolkitConnection::flush() { xcb_flush(connection_); }

void X11ToolkitConnection::roundTrip() {
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace velkor
