/*
 * Holds the X11 key tables to literal expected values: key codes to ANSI codes, keysyms to
 * modifiers and text, and the X state word to event flags. Where a conversion has an inverse, both
 * directions are checked, so a change to one side alone fails. X key codes here are Linux evdev
 * codes plus evdevOffset. The tests share no state and may run in any order.
 */
#include "platform/x11/X11KeyMap.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/InputEventSource.h"

namespace velkor {
namespace {

using namespace x11keys;

TEST(X11KeyMap, KeysMapByPositionToAnsiCodes) {
  struct Case {
    uint32_t evdev;
    int64_t ansi;
  };
  // KEY_Q, for example, is evdev 16, so its X key code is 24 and its ANSI code 0x0C. The Alt and
  // Meta keys follow their roles: left Alt has the code of left Command, left Meta that of left
  // Option.
  const Case cases[] = {
      {KEY_A, 0x00},        {KEY_S, 0x01},         {KEY_Z, 0x06},          {KEY_Q, 0x0C},        {KEY_1, 0x12},
      {KEY_5, 0x17},        {KEY_6, 0x16},         {KEY_0, 0x1D},          {KEY_TAB, 0x30},      {KEY_SPACE, 0x31},
      {KEY_GRAVE, 0x32},    {KEY_BACKSPACE, 0x33}, {KEY_ESC, 0x35},        {KEY_ENTER, 0x24},    {KEY_LEFT, 0x7B},
      {KEY_RIGHT, 0x7C},    {KEY_DOWN, 0x7D},      {KEY_UP, 0x7E},         {KEY_F1, 0x7A},       {KEY_F4, 0x76},
      {KEY_F12, 0x6F},      {KEY_DELETE, 0x75},    {KEY_LEFTALT, 0x37},    {KEY_RIGHTALT, 0x36}, {KEY_LEFTMETA, 0x3A},
      {KEY_LEFTCTRL, 0x3B}, {KEY_LEFTSHIFT, 0x38}, {KEY_RIGHTSHIFT, 0x3C}, {KEY_KPENTER, 0x4C},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.evdev);
    EXPECT_EQ(ansiKeyCode(c.evdev + evdevOffset), c.ansi);
    EXPECT_EQ(xKeyCode(c.ansi), c.evdev + evdevOffset);
  }
}

TEST(X11KeyMap, TableIsOneToOneAndRejectsOutOfRange) {
  // Every mapped X code round-trips: no two positions share an ANSI code.
  int mapped = 0;
  // Core X key codes end at 255, so the range also covers values beyond the last one.
  for (uint32_t x = 0; x < 300; ++x) {
    auto ansi = ansiKeyCode(x);
    if (!ansi) continue;
    ++mapped;
    EXPECT_EQ(xKeyCode(*ansi), x) << "X key code " << x;
  }
  // Without a lower bound, an empty table would pass the loop above.
  EXPECT_GT(mapped, 100);
  EXPECT_FALSE(ansiKeyCode(0));
  // X key codes start at 8. Taking the offset from a smaller unsigned value would wrap around to a
  // huge index.
  EXPECT_FALSE(ansiKeyCode(7));
  EXPECT_FALSE(ansiKeyCode(100000));
  EXPECT_FALSE(xKeyCode(-1));
  EXPECT_FALSE(xKeyCode(0x34));  // no key has this code
  EXPECT_FALSE(xKeyCode(70000));
}

TEST(X11KeyMap, ModifierRolesAndSides) {
  struct Case {
    uint32_t keysym;
    uint64_t flag;
    uint64_t side;
  };
  // Alt plays Command and Super plays Option, so a shortcut with Command is pressed with Alt. The
  // flag is shared by both sides; the side bit tells left from right.
  const Case cases[] = {
      {XKB_KEY_Alt_L, eventflag::command, side::leftCommand},
      {XKB_KEY_Alt_R, eventflag::command, side::rightCommand},
      {XKB_KEY_Super_L, eventflag::option, side::leftOption},
      {XKB_KEY_Super_R, eventflag::option, side::rightOption},
      {XKB_KEY_Control_L, eventflag::control, side::leftControl},
      {XKB_KEY_Control_R, eventflag::control, side::rightControl},
      {XKB_KEY_Shift_L, eventflag::shift, side::leftShift},
      {XKB_KEY_Shift_R, eventflag::shift, side::rightShift},
  };
  for (const auto& c : cases) {
    auto m = modifierForKeysym(c.keysym);
    ASSERT_TRUE(m) << c.keysym;
    EXPECT_EQ(m->flag, c.flag);
    EXPECT_EQ(m->sideBit, c.side);
  }
  // AltGr is Mod5, not the Alt of a shortcut; Caps Lock is no modifier here.
  EXPECT_FALSE(modifierForKeysym(XKB_KEY_ISO_Level3_Shift));
  EXPECT_FALSE(modifierForKeysym(XKB_KEY_Caps_Lock));
  EXPECT_FALSE(modifierForKeysym(XKB_KEY_a));
}

TEST(X11KeyMap, StateAndFlagsConvertBothWaysIgnoringLocks) {
  // Shift|Lock|Control|Mod1|Mod2(NumLock)|Mod4
  EXPECT_EQ(flagsFromXState(0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x40),
            eventflag::shift | eventflag::control | eventflag::command | eventflag::option);
  // With only locks on, no flag is set, so a shortcut matches whether or not Caps Lock or NumLock
  // is lit.
  EXPECT_EQ(flagsFromXState(0x2 | 0x10), 0u);
  EXPECT_EQ(xStateFromFlags(eventflag::command), uint16_t{0x8});
  // 0x40 for Mod4 plus 0x1 for Shift.
  EXPECT_EQ(xStateFromFlags(eventflag::option | eventflag::shift), uint16_t{0x41});
  // fn has no X modifier. The whole conversion fails instead of dropping it, as a grab on the rest
  // would answer to a different shortcut.
  EXPECT_EQ(xStateFromFlags(eventflag::command | eventflag::fn), std::nullopt);
  // The dereference below needs each of these sets to be convertible, modifierMask included.
  for (uint64_t flags : {eventflag::command, eventflag::control | eventflag::shift, eventflag::modifierMask}) {
    EXPECT_EQ(flagsFromXState(*xStateFromFlags(flags)), flags);
  }
}

TEST(X11KeyMap, TextOfUnmodifiedKeysyms) {
  // Keys without a character of their own get control characters or private-use ones, encoded as
  // UTF-8. A modifier key gives an empty string.
  EXPECT_EQ(keysymText(XKB_KEY_a), "a");
  EXPECT_EQ(keysymText(XKB_KEY_Tab), "\t");
  EXPECT_EQ(keysymText(XKB_KEY_Return), "\r");
  EXPECT_EQ(keysymText(XKB_KEY_Escape), "\x1b");
  EXPECT_EQ(keysymText(XKB_KEY_BackSpace), "\x7f");
  EXPECT_EQ(keysymText(XKB_KEY_Up), "\xEF\x9C\x80");  // U+F700
  EXPECT_EQ(keysymText(XKB_KEY_F1), "\xEF\x9C\x84");  // U+F704
  EXPECT_EQ(keysymText(XKB_KEY_odiaeresis), "\xC3\xB6");
  EXPECT_EQ(keysymText(XKB_KEY_Cyrillic_ef), "\xD1\x84");
  EXPECT_EQ(keysymText(XKB_KEY_Shift_L), "");
}

}  // namespace
}  // namespace velkor
