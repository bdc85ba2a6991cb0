#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "platform/x11/X11InputEventSource.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

struct Recorder {
  std::vector<InputEvent> events;
  InputHandler handler() {
    return [this](const InputEvent& e) {
      events.push_back(e);
      bool shortcut = e.type == InputEventType::keyDown && e.keyCode == 0x30 && (e.flags & eventflag::command);
      return shortcut ? InputDisposition::swallow : InputDisposition::pass;
    };
  }
  const InputEvent* find(InputEventType type, int64_t keyCode, size_t from = 0) const {
    for (size_t i = from; i < events.size(); ++i) {
      if (events[i].type == type && events[i].keyCode == keyCode) return &events[i];
    }
    return nullptr;
  }
};

TEST(InputEventSourceX11, GrabbedShortcutAndModifierReleaseArriveMapped) {
  MainQueue main;
  X11InputEventSource source(connect(), main.post());
  ASSERT_TRUE(source.setShortcuts({{0x30, eventflag::command}}).empty());
  Recorder recorder;
  ASSERT_TRUE(source.install(recorder.handler())) << static_cast<int>(source.lastError()->kind);
  EXPECT_TRUE(source.isEnabled());

  runTool({"xdotool", "keydown", "alt", "key", "Tab", "keyup", "alt"});
  ASSERT_TRUE(waitUntil(
      [&] {
        main.drain();
        return recorder.events.size() >= 4 && recorder.events.back().type == InputEventType::flagsChanged;
      },
      3000ms));

  const InputEvent* altDown = recorder.find(InputEventType::flagsChanged, 0x37);
  ASSERT_NE(altDown, nullptr);
  EXPECT_EQ(altDown->flags, eventflag::command | x11keys::side::leftCommand);
  const InputEvent* tab = recorder.find(InputEventType::keyDown, 0x30);
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->flags & eventflag::modifierMask, eventflag::command);
  EXPECT_FALSE(tab->autorepeat);
  EXPECT_EQ(tab->charactersIgnoringModifiers, "\t");
  EXPECT_NE(recorder.find(InputEventType::keyUp, 0x30), nullptr);
  const InputEvent& release = recorder.events.back();
  EXPECT_EQ(release.keyCode, 0x37);
  EXPECT_EQ(release.flags & eventflag::modifierMask, 0u);

  // Without the modifier Tab is not grabbed: it never reaches the handler.
  size_t before = recorder.events.size();
  runTool({"xdotool", "key", "Tab", "keydown", "shift", "keyup", "shift"});
  ASSERT_TRUE(waitUntil([&] {
    main.drain();
    return recorder.find(InputEventType::flagsChanged, 0x38, before) && recorder.events.size() >= before + 2;
  }));
  EXPECT_EQ(recorder.find(InputEventType::keyDown, 0x30, before), nullptr);

  // Under the session grab every key comes, with its characters.
  ASSERT_TRUE(source.beginSessionGrab());
  before = recorder.events.size();
  runTool({"xdotool", "key", "Escape", "a"});
  ASSERT_TRUE(waitUntil([&] {
    main.drain();
    return recorder.find(InputEventType::keyUp, 0x00, before) != nullptr;
  }));
  ASSERT_NE(recorder.find(InputEventType::keyDown, 0x35, before), nullptr);
  EXPECT_EQ(recorder.find(InputEventType::keyDown, 0x00, before)->charactersIgnoringModifiers, "a");
  EXPECT_TRUE(source.endSessionGrab());
  source.uninstall();
  EXPECT_FALSE(source.isInstalled());
}

// A session opened by the shortcut press takes the keyboard while our passive
// grab still holds it: the grab is sent without waiting for the server (here
// grabbed by another client, as a busy server is slow to answer), and once
// the server answers it is in force: the next key comes to us.
TEST(InputEventSourceX11, SessionGrabAskedDuringTheHeldShortcutWaitsForNoAnswerAndTakesTheNextKeys) {
  MainQueue main;
  X11InputEventSource source(connect(), main.post());
  ASSERT_TRUE(source.setShortcuts({{0x30, eventflag::command}}).empty());
  auto busy = connect();
  std::optional<bool> grabbed;
  Recorder recorder;
  InputHandler record = recorder.handler();
  ASSERT_TRUE(source.install([&](const InputEvent& e) {
    if (!grabbed && e.type == InputEventType::keyDown && e.keyCode == 0x30) {
      xcb_grab_server(busy->raw());
      EXPECT_TRUE(busy->sync(busy->defaultDeadline()));
      grabbed = source.beginSessionGrab().ok() && source.sessionGrabActive();
      xcb_ungrab_server(busy->raw());
      busy->flush();
    }
    return record(e);
  }));

  runTool({"xdotool", "keydown", "alt", "key", "Tab"});
  ASSERT_TRUE(waitUntil(
      [&] {
        main.drain();
        return grabbed.has_value();
      },
      3000ms));
  EXPECT_TRUE(*grabbed) << "the session grab waited for the server";

  const size_t before = recorder.events.size();
  runTool({"xdotool", "key", "a"});
  ASSERT_TRUE(waitUntil(
      [&] {
        main.drain();
        return recorder.find(InputEventType::keyUp, 0x00, before) != nullptr;
      },
      3000ms))
      << "the key after the shortcut did not come under the session grab";
  EXPECT_TRUE(source.sessionGrabActive()) << "the grab's answer was taken for a refusal";
  EXPECT_TRUE(source.endSessionGrab());
  EXPECT_FALSE(source.sessionGrabActive());
  runTool({"xdotool", "keyup", "alt"});
  source.uninstall();
}

// Each shortcut is grabbed on its own: one another client holds is left out
// with a typed reason, the others are ours, and it is taken once free.
TEST(InputEventSourceX11, ShortcutHeldByAnotherClientLeavesOnlyItselfOut) {
  // The other client: its own connection, grabbing Control+Escape first.
  auto other = connect();
  uint32_t escape = *x11keys::xKeyCode(0x35);
  ASSERT_TRUE(
      other->check(xcb_grab_key_checked(other->raw(), 1, other->root(), XCB_MOD_MASK_CONTROL,
                                        static_cast<xcb_keycode_t>(escape), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                   other->defaultDeadline()));
  MainQueue main;
  X11InputEventSource source(connect(), main.post());
  int told = 0;
  source.setMissingShortcutsHandler([&told] { ++told; });
  ASSERT_TRUE(source.setShortcuts({{0x30, eventflag::command}, {0x35, eventflag::control}}).empty());
  Recorder recorder;
  ASSERT_TRUE(source.installChecked(recorder.handler()));
  EXPECT_TRUE(source.isEnabled());
  EXPECT_FALSE(source.lastError());
  auto missing = source.missingShortcuts();
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].kind, InputSourceErrorKind::keyAlreadyGrabbed);
  ASSERT_TRUE(missing[0].shortcut);
  EXPECT_EQ(*missing[0].shortcut, (GrabbedShortcut{0x35, eventflag::control}));
  EXPECT_EQ(told, 1);

  // Alt+Tab is ours: a third client cannot take it.
  auto third = connect();
  EXPECT_FALSE(third->check(xcb_grab_key_checked(third->raw(), 1, third->root(), XCB_MOD_MASK_1,
                                                 static_cast<xcb_keycode_t>(*x11keys::xKeyCode(0x30)),
                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                            third->defaultDeadline()));

  // A retry while the other client holds it changes nothing.
  source.setEnabled(true);
  EXPECT_EQ(source.missingShortcuts().size(), 1u);
  EXPECT_EQ(told, 1);

  // Once the other client lets go, the next retry takes it.
  xcb_ungrab_key(other->raw(), static_cast<xcb_keycode_t>(escape), other->root(), XCB_MOD_MASK_CONTROL);
  ASSERT_TRUE(other->sync(other->defaultDeadline()));
  source.setEnabled(true);
  EXPECT_TRUE(source.missingShortcuts().empty());
  EXPECT_EQ(told, 2);
  EXPECT_FALSE(
      other->check(xcb_grab_key_checked(other->raw(), 1, other->root(), XCB_MOD_MASK_CONTROL,
                                        static_cast<xcb_keycode_t>(escape), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                   other->defaultDeadline()))
      << "Control+Escape was not taken";

  // fn shortcuts have no X counterpart: only that one is left out. Control+
  // Escape, no longer asked for, is let go before setShortcuts comes back:
  // while another client holds the server, which then does nothing of ours,
  // it does not come back.
  auto holder = connect();
  xcb_grab_server(holder->raw());
  ASSERT_TRUE(holder->sync(holder->defaultDeadline()));
  std::vector<InputSourceError> fn;
  std::atomic<bool> setBack{false};
  std::thread setting([&] {
    fn = source.setShortcuts({{0x30, eventflag::command}, {0x30, eventflag::fn}});
    setBack = true;
  });
  const bool backWhileHeld = waitUntil([&] { return setBack.load(); }, 250ms);
  xcb_ungrab_server(holder->raw());
  holder->flush();
  setting.join();
  EXPECT_FALSE(backWhileHeld) << "setShortcuts came back before the server let go of Control+Escape";
  ASSERT_EQ(fn.size(), 1u);
  EXPECT_EQ(fn[0].kind, InputSourceErrorKind::unmappableKey);
  EXPECT_TRUE(source.isEnabled());
  // Control+Escape, no longer asked for, was let go.
  EXPECT_TRUE(
      other->check(xcb_grab_key_checked(other->raw(), 1, other->root(), XCB_MOD_MASK_CONTROL,
                                        static_cast<xcb_keycode_t>(escape), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                   other->defaultDeadline()));
  source.uninstall();
}

}  // namespace
}  // namespace velkor
