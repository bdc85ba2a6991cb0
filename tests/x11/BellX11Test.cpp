// The bell reaches the server: another client listening for the keyboard
// extension's bell notices hears it.
#include <gtest/gtest.h>
// xkb.h names a member `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <atomic>

#include "platform/x11/X11Bell.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

TEST(X11Bell, RingsTheServersBell) {
  auto listener = connect();
  auto ringer = connect();
  ASSERT_TRUE(listener && ringer);
  const auto* xkb = listener->extension(XExtension::xkb);
  ASSERT_NE(xkb, nullptr);
  // The server refuses other requests of this extension until the client has announced that it
  // uses it.
  ASSERT_TRUE(listener->reply<xcb_xkb_use_extension_reply_t>(xcb_xkb_use_extension(listener->raw(), 1, 0),
                                                             listener->defaultDeadline()));
  const uint16_t bell = XCB_XKB_EVENT_TYPE_BELL_NOTIFY;
  // The checked form waits for the server's verdict, so the selection is in force before the bell
  // rings.
  ASSERT_TRUE(listener->check(
      xcb_xkb_select_events_checked(listener->raw(), XCB_XKB_ID_USE_CORE_KBD, bell, 0, bell, 0, 0, nullptr),
      listener->defaultDeadline()));
  std::atomic<int> bells{0};
  auto id = listener->subscribe([&, first = xkb->first_event](const xcb_generic_event_t& e) {
    // The extension's events share one event number; the byte after it, pad0 here, tells a bell
    // from the others.
    if (XConnection::eventType(e) == first && e.pad0 == XCB_XKB_BELL_NOTIFY) ++bells;
  });

  ASSERT_TRUE(x11Bell(*ringer));
  EXPECT_TRUE(waitUntil([&] { return bells.load() > 0; }));
  // The callback refers to bells, which is destroyed before listener.
  listener->unsubscribe(id);
}

}  // namespace
}  // namespace velkor
