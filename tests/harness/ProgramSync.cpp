/*
 * Asks a running program to confirm that it has caught up, using the X server as the go-between. A
 * client message on the root window carries a reply window, a token and the target pid; the answer
 * is a property written on that window, and only one that repeats the token counts. The function
 * then alternates between draining queued events and sleeping on the socket until the answer, a
 * lost connection or the time limit ends the wait.
 */
#include "harness/ProgramSync.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace velkor::xharness {

namespace {

// Closes the connection on every return path, which also makes the server drop the reply window. A
// connection in the error state has to be released this way too.
struct Connection {
  xcb_connection_t* c;
  ~Connection() { xcb_disconnect(c); }
};

}  // namespace

Result<void, std::string> syncWithProgram(const std::string& display, pid_t pid, std::chrono::milliseconds limit) {
  Connection connection{xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr)};
  xcb_connection_t* c = connection.c;
  if (xcb_connection_has_error(c)) return fail(std::string("no connection to the display"));
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const char name[] = "_VELKOR_SYNC";
  auto* interned = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  if (!interned) return fail(std::string("the sync atom could not be interned"));
  const xcb_atom_t atom = interned->atom;
  std::free(interned);

  // The answer comes as a property on a window of ours, which nobody else
  // looks at; a fresh connection per request keeps earlier answers away.
  const xcb_window_t window = xcb_generate_id(c);
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  // Property events are selected as the window is created, before the request goes out, so a quick
  // answer cannot slip by unnoticed.
  xcb_create_window(c, 0, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                    XCB_CW_EVENT_MASK, &mask);
  static uint32_t counter = 0;
  // The counter tells requests of this process apart and the shifted pid separates processes. For
  // pid 3 and the first request the token is 1 ^ 0x3000 = 0x3001.
  const uint32_t token = ++counter ^ (uint32_t(::getpid()) << 12);
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = screen->root;
  message.type = atom;
  message.data.data32[0] = window;
  message.data.data32[1] = token;
  message.data.data32[2] = uint32_t(pid);
  xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&message));
  xcb_flush(c);

  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The queue is emptied before each sleep: xcb may already have read events from the socket
    // while waiting for a reply, and poll would not report those.
    while (auto* event = xcb_poll_for_event(c)) {
      // The mask removes the top bit, which marks events sent by another client.
      const bool ours = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                        reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == atom &&
                        reinterpret_cast<xcb_property_notify_event_t*>(event)->state == XCB_PROPERTY_NEW_VALUE;
      std::free(event);
      if (!ours) continue;
      // The length is counted in 32-bit units, so this reads up to two values; the check below
      // wants exactly those 8 bytes with the token first.
      auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, XCB_ATOM_CARDINAL, 0, 2), nullptr);
      const bool answered = reply && reply->format == 32 && xcb_get_property_value_length(reply) == 8 &&
                            static_cast<uint32_t*>(xcb_get_property_value(reply))[0] == token;
      std::free(reply);
      if (answered) return {};
    }
    if (xcb_connection_has_error(c)) return fail(std::string("the display closed the connection"));
    // The cast truncates, so less than a whole millisecond left counts as expired. Longer waits
    // are cut into sleeps of at most 100 ms.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&p, 1, int(std::min<int64_t>(left.count(), 100)));
  }
  return fail("the program" + (pid > 0 ? " (pid " + std::to_string(pid) + ")" : std::string()) +
              " did not answer the sync request within " + std::to_string(limit.count()) + " ms");
}

}  // namespace velkor::xharness
