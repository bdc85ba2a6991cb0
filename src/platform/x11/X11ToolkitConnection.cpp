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

bool X11ToolkitConnection::windowExists(uintptr_t nativeWindow) {
  xcb_generic_error_t* error = nullptr;
  auto* reply = xcb_get_window_attributes_reply(
      connection_, xcb_get_window_attributes(connection_, static_cast<xcb_window_t>(nativeWindow)), &error);
  // Only a window that is not there is gone; a connection in trouble says
  // nothing about it.
  const bool gone = !reply && error && error->error_code == XCB_WINDOW;
  std::free(reply);
  std::free(error);
  return !gone;
}

std::optional<uintptr_t> X11ToolkitConnection::destroyedWindow(const void* toolkitEvent) {
  const auto* event = static_cast<const xcb_generic_event_t*>(toolkitEvent);
  if (!event || (event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return std::nullopt;
  const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(toolkitEvent);
  // Selected on the window itself (structure), not on its parent (substructure).
  if (destroyed->event != destroyed->window) return std::nullopt;
  return destroyed->window;
}

}  // namespace velkor
