// Physical key presses and keyboard layouts on the test display.
#include <gtest/gtest.h>
#include <xcb/xtest.h>

#include <cstdlib>
// xkb.h names a member `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include "x11/X11TestSupport.h"

namespace velkor::x11test {
namespace {

// Uses a connection of its own for each event and waits up to five seconds for the server before
// closing it.
void fakeKey(uint8_t keycode, bool press) {
  auto x = connect();
  if (!x) return;
  xcb_test_fake_input(x->raw(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  EXPECT_TRUE(x->sync(XConnection::Clock::now() + 5000ms)) << "the server did not take key " << int{keycode};
}

}  // namespace

void tapKeycode(uint8_t keycode) {
  fakeKey(keycode, true);
  fakeKey(keycode, false);
}

// Leaves the key down, so the caller has to pair it with releaseKeycode.
void holdKeycode(uint8_t keycode) { fakeKey(keycode, true); }

void releaseKeycode(uint8_t keycode) { fakeKey(keycode, false); }

// The locked group counts from zero: with layouts "us,de", 1 selects "de". The layouts are loaded
// first so that the group locked afterwards refers to them.
void setKeyboardLayout(const std::string& layouts, const std::string& variants, unsigned lockedGroup) {
  runTool({"setxkbmap", "-layout", layouts, "-variant", variants});
  auto x = connect();
  if (!x) return;
  auto* conn = x->raw();
  // XKB requests are accepted only after the client has negotiated the extension.
  auto use = xcb_xkb_use_extension_reply(
      conn, xcb_xkb_use_extension(conn, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
  const bool supported = use && use->supported;
  std::free(use);
  ASSERT_TRUE(supported) << "the test display has no XKB";
  // The zero masks leave modifier locks and latches alone; only the group is locked.
  xcb_xkb_latch_lock_state(conn, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, static_cast<uint8_t>(lockedGroup), 0, 0, 0);
  ASSERT_TRUE(x->sync(XConnection::Clock::now() + 5000ms));
}

}  // namespace velkor::x11test
