/*
 * Checks how a keyboard layout turns a key and its state word into an ANSI key code, a shortcut
 * name and typed text, and how it finds the key presses for a shortcut. The state carries the
 * modifiers and the active group, so one key can have several answers under a layout such as
 * "us,de". Each table row builds its own layout from names, which keeps rows independent. A layout
 * that cannot be built ends its test at once, and later rows do not run.
 */
#include "platform/x11/X11KeyboardLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkor {
namespace {

// Core state bits of a key event: Shift, Caps Lock, Control, and the group.
constexpr uint32_t kShift = 0x1, kLock = 0x2, kControl = 0x4;
// The group sits in bits 13 and 14 of the state, so index may be 0 to 3 and group(1) is 0x2000.
// group(0) is 0 and only makes a row say which group it means.
constexpr uint32_t group(uint32_t index) { return index << 13; }

// Keys by their X key code (evdev + 8): 24 is the key US keyboards label Q.
TEST(X11KeyboardLayout, KeysAreNamedByTheSymbolTheLayoutGivesThem) {
  struct Case {
    const char* name;
    const char* layouts;
    const char* variants;
    uint32_t key;
    uint32_t state;
    int64_t ansi;
  };
  // The symbol decides, not the position: key 24 types "a" in French and so gets 0x00, the code of
  // A. If the active group gives no usable symbol, as with a Cyrillic letter, another group of the
  // layout is consulted, and with Russian alone the US position counts. A key without an ANSI code
  // gets 0x10000 plus its X code, so 0xB7 becomes 0x100B7 and cannot collide with a real code.
  const Case cases[] = {
      {"us: Q", "us", "", 24, 0, 0x0C},
      {"us: A", "us", "", 38, 0, 0x00},
      {"us: Shift+/ is still the slash key", "us", "", 61, kShift, 0x2C},
      {"us: Shift+1 is still 1", "us", "", 10, kShift, 0x12},
      {"us: M with Caps Lock", "us", "", 58, kLock, 0x2E},
      {"fr: the key labelled A", "fr", "", 24, 0, 0x00},
      {"fr: the key labelled Q", "fr", "", 38, 0, 0x0C},
      {"fr: the key labelled M", "fr", "", 47, 0, 0x2E},
      {"fr: the comma key", "fr", "", 58, 0, 0x2B},
      {"fr: the key labelled W", "fr", "", 52, 0, 0x0D},
      {"fr: the key labelled Z", "fr", "", 25, 0, 0x06},
      {"fr: the digit row names its digits unshifted", "fr", "", 10, 0, 0x12},
      {"fr: and shifted", "fr", "", 10, kShift, 0x12},
      {"dvorak: the key labelled U", "us", "dvorak", 41, 0, 0x20},
      {"dvorak: the key labelled F", "us", "dvorak", 29, 0, 0x03},
      {"dvorak: the key labelled Z", "us", "dvorak", 61, 0, 0x06},
      {"dvorak: the slash key", "us", "dvorak", 34, 0, 0x2C},
      {"de: Shift+7 types the slash", "de", "", 16, kShift, 0x2C},
      {"de: 7", "de", "", 16, 0, 0x1A},
      {"de: the key US keyboards label /", "de", "", 61, 0, 0x1B},
      {"de: the key labelled Z", "de", "", 29, 0, 0x06},
      {"de: the key labelled Y", "de", "", 52, 0, 0x10},
      {"us,ru: A in the first group", "us,ru", "", 38, group(0), 0x00},
      {"us,ru: a Cyrillic letter falls back to the first group", "us,ru", "", 38, group(1), 0x00},
      {"us,ru: the key that types . in the second group is / as in the first", "us,ru", "", 61, group(1), 0x2C},
      {"us,ru: Shift+\\ in the second group is Shift+\\ as in the first", "us,ru", "", 51, group(1) | kShift, 0x2A},
      {"us,ru: a digit in the second group", "us,ru", "", 16, group(1), 0x1A},
      {"ru,us: a Cyrillic letter falls back to the second group", "ru,us", "", 38, group(0), 0x00},
      {"ru,us: the key that types . in the first group is /", "ru,us", "", 61, group(0), 0x2C},
      {"us,de: the key labelled Z in the second group", "us,de", "", 29, group(1), 0x06},
      {"us,ru: Tab in the second group", "us,ru", "", 23, group(1), 0x30},
      {"us,ru: Escape in the second group", "us,ru", "", 9, group(1), 0x35},
      {"ru alone: letters keep their US names", "ru", "", 38, 0, 0x00},
      {"ru alone: the key that types . keeps its US name", "ru", "", 61, 0, 0x2C},
      {"fr: Tab keeps its position", "fr", "", 23, 0, 0x30},
      {"fr: a key with no ANSI code", "fr", "", 0xB7, 0, 0x10000 + 0xB7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto layout = X11KeyboardLayout::fromNames(c.layouts, c.variants);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->keyCode(c.key, c.state), c.ansi);
  }
}

TEST(X11KeyboardLayout, TextIsWhatTheLayoutGroupShiftAndCapsLockType) {
  struct Case {
    const char* name;
    const char* layouts;
    uint32_t key;
    uint32_t state;
    std::string text;
  };
  // Text comes from the active group itself, without the fallback that key codes have: key 38 in
  // the Russian group types the Cyrillic letter, though its code is that of A. Control is ignored,
  // so the letter stays a letter, and the left arrow gives U+F702 in UTF-8.
  const Case cases[] = {
      {"us: a", "us", 38, 0, "a"},
      {"us: Shift+a", "us", 38, kShift, "A"},
      {"us: a with Caps Lock", "us", 38, kLock, "A"},
      {"us: Control does not make a control character", "us", 38, kControl, "a"},
      {"us: an arrow is the private character the logic reads", "us", 113, 0, "\xEF\x9C\x82"},
      {"fr: the key labelled A", "fr", 24, 0, "a"},
      {"de: Shift+7", "de", 16, kShift, "/"},
      {"de: sharp s", "de", 20, 0, "\xC3\x9F"},
      {"de: the key labelled Z", "de", 29, 0, "z"},
      {"us,ru: the second group types Cyrillic", "us,ru", 38, group(1), "\xD1\x84"},
      {"us,ru: the first group Latin", "us,ru", 38, group(0), "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto layout = X11KeyboardLayout::fromNames(c.layouts);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->text(c.key, c.state), c.text);
  }
}

// Shift that goes into typing a symbol the US key types without it is not a
// modifier of the key: German Shift+7 is "/", as the US "/" key unshifted;
// Shift on a key that names the same key without it still counts.
TEST(X11KeyboardLayout, ShiftThatTypesTheSymbolDoesNotCount) {
  struct Case {
    const char* name;
    const char* layouts;
    uint32_t key;
    uint32_t state;
    X11KeyboardLayout::Name named;
  };
  // The expected pair is the key code and whether Shift was used up by typing. German key 20 with
  // Shift types "?", which needs Shift on a US keyboard too, so the code is 0x2C and Shift still
  // counts. French key 10 names the 1 key with and without Shift, so there it counts as well. In
  // "us,de" the same press of key 16 gives "/" or Shift+7 depending on the group.
  const Case cases[] = {
      {"de: Shift+7 is /", "de", 16, kShift, {0x2C, true}},
      {"de: 7", "de", 16, 0, {0x1A, false}},
      {"de: Shift+\u00DF is ? (Shift+/)", "de", 20, kShift, {0x2C, false}},
      {"de: Shift with Caps Lock+7 is /", "de", 16, kShift | kLock, {0x2C, true}},
      {"us: Shift+/ is ?", "us", 61, kShift, {0x2C, false}},
      {"us: Shift+1 is !", "us", 10, kShift, {0x12, false}},
      {"us: Shift+A", "us", 38, kShift, {0x00, false}},
      {"fr: Shift and the key labelled & is 1, as & is", "fr", 10, kShift, {0x12, false}},
      {"us,de: Shift+7 in the second group is /", "us,de", 16, group(1) | kShift, {0x2C, true}},
      {"us,de: Shift+7 in the first group is &", "us,de", 16, group(0) | kShift, {0x1A, false}},
      {"us,ru: Shift+7 in the second group is & as in the first", "us,ru", 16, group(1) | kShift, {0x1A, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto layout = X11KeyboardLayout::fromNames(c.layouts);
    ASSERT_TRUE(layout);
    const auto named = layout->name(c.key, c.state);
    EXPECT_EQ(named.code, c.named.code);
    EXPECT_EQ(named.shiftTyped, c.named.shiftTyped);
  }
}

// The reverse of naming: from an ANSI code and a wanted Shift to the keys that must be pressed,
// over all groups of the layout, since a grab has to work whichever group is active.
TEST(X11KeyboardLayout, ShortcutsAreGrabbedOnTheKeysThatCarryTheirSymbol) {
  using Press = X11KeyboardLayout::Press;
  struct Case {
    const char* name;
    const char* layouts;
    const char* variants;
    int64_t ansi;
    bool shift;
    std::vector<Press> presses;
  };
  // The wanted Shift is that of a US keyboard, the one in a press is what the layout needs.
  // Shift+7 is "&" on a US keyboard; German types "&" on key 15 with Shift, so that is the press.
  // Where groups disagree there is one press for each key, as in "us,fr" with 24 and 38 for A.
  // Where they agree, as for Tab in "us,ru", the key is listed once.
  const Case cases[] = {
      {"us: W", "us", "", 0x0D, false, {{25, false}}},
      {"fr: W", "fr", "", 0x0D, false, {{52, false}}},
      {"fr: Q", "fr", "", 0x0C, false, {{38, false}}},
      {"fr: A", "fr", "", 0x00, false, {{24, false}}},
      {"dvorak: F", "us", "dvorak", 0x03, false, {{29, false}}},
      {"de: / is Shift+7", "de", "", 0x2C, false, {{16, true}}},
      {"de: Shift+/ is Shift+\u00DF, which types ?", "de", "", 0x2C, true, {{20, true}}},
      {"de: Shift+7 is Shift+6, which types &", "de", "", 0x1A, true, {{15, true}}},
      {"us,de: / in either group", "us,de", "", 0x2C, false, {{16, true}, {61, false}}},
      {"us,fr: A, the key labelled so in each group", "us,fr", "", 0x00, false, {{24, false}, {38, false}}},
      {"us,ru: A, whichever group", "us,ru", "", 0x00, false, {{38, false}}},
      {"us,ru: /, whichever group", "us,ru", "", 0x2C, false, {{61, false}}},
      {"us,ru: Tab", "us,ru", "", 0x30, false, {{23, false}}},
      {"us,ru: Shift+Tab", "us,ru", "", 0x30, true, {{23, true}}},
      {"ru alone: W at its US position", "ru", "", 0x0D, false, {{25, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto layout = X11KeyboardLayout::fromNames(c.layouts, c.variants);
    ASSERT_TRUE(layout);
    const auto presses = layout->presses(c.ansi, c.shift);
    // Has to stop the test on a mismatch, because the loop indexes both lists by the same i.
    // Comparing by index also fixes the order of the presses, which in these rows is by rising key
    // code.
    ASSERT_EQ(presses.size(), c.presses.size());
    for (size_t i = 0; i < presses.size(); ++i) {
      EXPECT_EQ(int{presses[i].key}, int{c.presses[i].key}) << i;
      EXPECT_EQ(presses[i].shift, c.presses[i].shift) << i;
    }
  }
}

}  // namespace
}  // namespace velkor
