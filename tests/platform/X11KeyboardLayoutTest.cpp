#include "platform/x11/X11KeyboardLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkor {
namespace {

// Core state bits of a key event: Shift, Caps Lock, Control, and the group.
constexpr uint32_t kShift = 0x1, kLock = 0x2, kControl = 0x4;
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
      {"us,ru: the key that types . in the second group", "us,ru", "", 61, group(1), 0x2F},
      {"us,ru: Shift+\\ types / in the second group", "us,ru", "", 51, group(1) | kShift, 0x2C},
      {"us,ru: Tab in the second group", "us,ru", "", 23, group(1), 0x30},
      {"us,ru: Escape in the second group", "us,ru", "", 9, group(1), 0x35},
      {"ru alone: letters keep their US names", "ru", "", 38, 0, 0x00},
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

TEST(X11KeyboardLayout, ShortcutsAreGrabbedOnTheKeysThatCarryTheirSymbol) {
  struct Case {
    const char* name;
    const char* layouts;
    const char* variants;
    int64_t ansi;
    bool shift;
    std::vector<xcb_keycode_t> keys;
  };
  const Case cases[] = {
      {"us: W", "us", "", 0x0D, false, {25}},
      {"fr: W", "fr", "", 0x0D, false, {52}},
      {"fr: Q", "fr", "", 0x0C, false, {38}},
      {"fr: A", "fr", "", 0x00, false, {24}},
      {"dvorak: F", "us", "dvorak", 0x03, false, {29}},
      {"de: Shift+/ (7 types /, \u00DF types ?, as US Shift+/)", "de", "", 0x2C, true, {16, 20}},
      {"us,ru: A, whichever group", "us,ru", "", 0x00, false, {38}},
      {"us,ru: Tab", "us,ru", "", 0x30, false, {23}},
      {"us,ru: Shift+Tab", "us,ru", "", 0x30, true, {23}},
      {"ru alone: W at its US position", "ru", "", 0x0D, false, {25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto layout = X11KeyboardLayout::fromNames(c.layouts, c.variants);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->xKeyCodes(c.ansi, c.shift), c.keys);
  }
}

}  // namespace
}  // namespace velkor
