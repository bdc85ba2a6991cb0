#pragma once
// X key codes and modifier states translated to ANSI hardware key codes and
// event flags. The position tables here (the evdev code, X key code minus 8)
// are the fallback and the US symbols the names; X11KeyboardLayout applies the
// layout in use.
#include <cstdint>
#include <optional>
#include <string>

namespace velkor::x11keys {

// X key codes are evdev codes shifted by 8 (the xkb "evdev" rules).
inline constexpr uint32_t evdevOffset = 8;

// ANSI code of the key at this X key code; absent for keys with no counterpart.
std::optional<int64_t> ansiKeyCode(uint32_t xKeyCode);
// The X key code at the position of this ANSI code; absent when there is none.
std::optional<uint32_t> xKeyCode(int64_t ansiKeyCode);

// Which modifier a key is, judged by its unmodified keysym (so a remapped layout
// is honoured): command = Alt/Meta, option = Super/Hyper, control, shift. `flag`
// is the eventflag bit, `sideBit` the device-side bit (left command 0x8, ...).
struct ModifierKey {
  uint64_t flag = 0;
  uint64_t sideBit = 0;
};
std::optional<ModifierKey> modifierForKeysym(uint32_t keysym);

// Core X modifier state bits (Shift 1, Lock 2, Control 4, Mod1 8, Mod4 0x40) →
// event flags. Caps Lock and Num Lock are ignored.
uint64_t flagsFromXState(uint32_t state);
// Event flags → core X modifier bits, for grabs. fn has no X counterpart:
// absent when `flags` holds it.
std::optional<uint16_t> xStateFromFlags(uint64_t flags);

// Side bits that a session's modifier test may use.
namespace side {
inline constexpr uint64_t leftControl = 0x1;
inline constexpr uint64_t leftShift = 0x2;
inline constexpr uint64_t rightShift = 0x4;
inline constexpr uint64_t leftCommand = 0x8;
inline constexpr uint64_t rightCommand = 0x10;
inline constexpr uint64_t leftOption = 0x20;
inline constexpr uint64_t rightOption = 0x40;
inline constexpr uint64_t rightControl = 0x2000;
}  // namespace side

// UTF-8 of a keysym as typed without modifiers; empty for keys that type nothing.
std::string keysymText(uint32_t keysym);

// The ANSI code of the US key that types this symbol without Shift (letters in
// either case); absent for other symbols.
std::optional<int64_t> usKeyTyping(uint32_t keysym);
// The ANSI code of the US key that types this symbol with Shift ("?" → slash).
std::optional<int64_t> usKeyTypingShifted(uint32_t keysym);
// True for the codes of US keys that type a character (letters, digits,
// punctuation): the keys a layout may put other symbols on.
bool typesCharacter(int64_t ansiKeyCode);

}  // namespace velkor::x11keys
