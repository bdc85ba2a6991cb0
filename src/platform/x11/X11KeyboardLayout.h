#pragma once
// The keyboard layout the X server applies now, read through xkbcommon: which
// symbol a key gives under the layout, group, Shift and Caps Lock that a key
// event carries. The logic names keys by the ANSI code of the US key with the
// same symbol, so a key is what its label says (on AZERTY the key that types
// "a" is A, not Q). A group without Latin letters (Cyrillic, Greek) names
// every key as the first group with Latin letters does, as shortcuts go in
// other X programs, or by its position when no group has them. Keys that type
// nothing (Tab, Escape, arrows, the keypad) keep their position.
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace velkor {

class X11KeyboardLayout {
 public:
  // The core keyboard's map; null when the server has no XKB (the connection
  // must have asked for the extension) or the map cannot be read.
  static std::unique_ptr<X11KeyboardLayout> fromServer(xcb_connection_t* connection);
  // A map compiled from layout names ("fr", "us,ru"), as setxkbmap would set it.
  static std::unique_ptr<X11KeyboardLayout> fromNames(const std::string& layouts, const std::string& variants = "");
  ~X11KeyboardLayout();
  X11KeyboardLayout(const X11KeyboardLayout&) = delete;
  X11KeyboardLayout& operator=(const X11KeyboardLayout&) = delete;

  // A key as the logic knows it: the ANSI code, and whether Shift went into
  // typing its symbol, as on German Shift+7 for "/", which the US key types
  // without Shift; the key then counts as pressed without Shift.
  struct Name {
    int64_t code = 0;
    bool shiftTyped = false;
    friend bool operator==(const Name&, const Name&) = default;
  };
  // The name under the core state of a key event (modifier bits, group in
  // bits 13-14); absent codes as ansiKeyCode.
  Name name(uint32_t xKeyCode, uint32_t xState) const;
  int64_t keyCode(uint32_t xKeyCode, uint32_t xState) const { return name(xKeyCode, xState).code; }
  // UTF-8 the key types under that state (Shift, Caps Lock, group, AltGr; not
  // Control or Alt), in the form keysymText gives.
  std::string text(uint32_t xKeyCode, uint32_t xState) const;
  // A key to grab and whether Shift is held on it.
  struct Press {
    xcb_keycode_t key = 0;
    bool shift = false;
    friend bool operator==(const Press&, const Press&) = default;
  };
  // Every press that name() gives `ansiKeyCode` in some group, counting Shift
  // as the name does (a shortcut without Shift on "/" is Shift+7 on German);
  // the US position when none does.
  std::vector<Press> presses(int64_t ansiKeyCode, bool shift) const;

 private:
  X11KeyboardLayout(xkb_context* context, xkb_keymap* keymap);
  Name identify(uint32_t xKeyCode, uint32_t group, uint32_t mods) const;
  uint32_t symbolAt(uint32_t xKeyCode, uint32_t group, uint32_t mods) const;

  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  // xkb_state is changed for each question asked.
  mutable std::mutex stateMutex_;
  xkb_state* state_ = nullptr;
  // Per group: whether it types Latin letters; filled once.
  std::vector<bool> latin_;
  // name() of every key, group and Shift state, filled once.
  struct Named {
    xcb_keycode_t key;
    bool shift;
    Name name;
  };
  std::vector<Named> names_;
};

}  // namespace velkor
