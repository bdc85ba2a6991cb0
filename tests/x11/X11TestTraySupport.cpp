/*
 * Takes the tray selection on a private connection, then answers dock requests from a background
 * thread until destruction. The constructor sets the window and opcode before starting that
 * thread, which reads them without a lock. Afterwards the threads share changing state only
 * through the atomic icon id and stop flag.
 */
#include "x11/X11TestTray.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace velkor::x11test {
namespace {

xcb_atom_t trayAtom(xcb_connection_t* c, const std::string& name) {
  auto reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  xcb_atom_t a = reply ? reply->atom : XCB_NONE;
  free(reply);
  return a;
}

}  // namespace

TestTray::TestTray() {
  c_ = xcb_connect(nullptr, nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  window_ = xcb_generate_id(c_);
  // The values must follow the mask bits from lowest to highest: back pixel, override-redirect,
  // event mask.
  const uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 1200, 0, 48, 48, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(c_, window_);
  const xcb_atom_t selection = trayAtom(c_, "_NET_SYSTEM_TRAY_S0");
  opcode_ = trayAtom(c_, "_NET_SYSTEM_TRAY_OPCODE");
  const uint32_t horizontal = 0;
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, trayAtom(c_, "_NET_SYSTEM_TRAY_ORIENTATION"),
                      XCB_ATOM_CARDINAL, 32, 1, &horizontal);
  xcb_set_selection_owner(c_, window_, selection, XCB_CURRENT_TIME);
  xcb_client_message_event_t manager{};
  manager.response_type = XCB_CLIENT_MESSAGE;
  manager.format = 32;
  manager.window = screen->root;
  manager.type = trayAtom(c_, "MANAGER");
  manager.data.data32[0] = XCB_CURRENT_TIME;
  manager.data.data32[1] = selection;
  manager.data.data32[2] = window_;
  xcb_send_event(c_, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
  xcb_flush(c_);
  thread_ = std::thread([this] { serve(); });
}

TestTray::~TestTray() {
  stop_ = true;
  // Joined before the disconnect, because the loop uses the connection until it sees the flag.
  thread_.join();
  xcb_disconnect(c_);
}

void TestTray::serve() {
  while (!stop_) {
    xcb_generic_event_t* event = xcb_poll_for_event(c_);
    if (!event) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // Events sent by other clients carry the top bit, so a client message (33) arrives as 161
    // without this mask.
    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
      auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
      if (message->type == opcode_ && message->data.data32[1] == 0) {
        const uint32_t icon = message->data.data32[2];
        xcb_reparent_window(c_, icon, window_, 0, 0);
        // At 24 by 24 in the corner of a tray placed at 1200,0, the icon has its middle at
        // 1212,12, which iconCentre() returns.
        const uint32_t size[] = {24, 24};
        xcb_configure_window(c_, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_map_window(c_, icon);
        xcb_flush(c_);
        // Stored last, so docked() turns true only after the requests are flushed.
        icon_ = icon;
      }
    }
    free(event);
  }
}

}  // namespace velkor::x11test
