// A key's fate is fixed at its first key-down.
#include <gtest/gtest.h>

#include "core/KeyPressRouting.h"

namespace velkor {
namespace {

InputEvent key(InputEventType type, int64_t code, bool repeat = false) {
  InputEvent e;
  e.type = type;
  e.keyCode = code;
  e.autorepeat = repeat;
  return e;
}

TEST(KeyPressRoutingTest, ConsumedPassedUnknownAndInterruptedKeys) {
  KeyPressRouting routing;
  int handled = 0;
  bool consume = true;
  // Counts the call, then answers with the current value of consume. Both are captured by
  // reference, so the test can change the answer between events and see whether the handler was
  // asked at all.
  auto handle = [&](InputEventType, const InputEvent&) { return ++handled, consume; };
  const auto down = InputEventType::keyDown;
  const auto up = InputEventType::keyUp;
  EXPECT_EQ(routing.route(key(down, 48), handle), InputDisposition::swallow);
  EXPECT_EQ(routing.route(key(down, 48, true), handle), InputDisposition::swallow);
  EXPECT_EQ(handled, 2);
  consume = false;
  // The handler is asked and declines, which fixes key 0 as passed until its key-up. The two
  // events that follow leave the count at 3.
  EXPECT_EQ(routing.route(key(down, 0), handle), InputDisposition::pass);
  consume = true;  // a session opened meanwhile: the passed key still passes
  EXPECT_EQ(routing.route(key(down, 0, true), handle), InputDisposition::pass);
  EXPECT_EQ(routing.route(key(up, 0), handle), InputDisposition::pass);
  EXPECT_EQ(handled, 3);
  EXPECT_EQ(routing.route(key(down, 5, true), handle), InputDisposition::pass);  // never pressed
  // A code beyond the 16-bit range passes without reaching the handler, even on a first key-down.
  EXPECT_EQ(routing.route(key(down, 70000), handle), InputDisposition::pass);
  EXPECT_EQ(handled, 3);
  routing.interrupt();
  EXPECT_EQ(routing.route(key(down, 48, true), handle), InputDisposition::swallow);
  EXPECT_EQ(handled, 3);  // interrupted: swallowed without handling
  EXPECT_EQ(routing.route(key(up, 48), handle), InputDisposition::swallow);
  // The key-up was still swallowed, matching its key-down, and removed the key from both records.
  // The next key-down of 48 is therefore a new press and reaches the handler again.
  EXPECT_TRUE(routing.presses().empty());
  EXPECT_TRUE(routing.interrupted().empty());
  EXPECT_EQ(routing.route(key(down, 48), handle), InputDisposition::swallow);
  EXPECT_EQ(handled, 4);
}

}  // namespace
}  // namespace velkor
