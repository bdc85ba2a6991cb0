#include "platform/x11/X11KeyboardLayout.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>

#include "platform/x11/X11KeyMap.h"

namespace velkor {
namespace {

constexpr uint32_t kShift = XCB_MOD_MASK_SHIFT;
constexpr uint32_t kLock = XCB_MOD_MASK_LOCK;
// What decides the symbol a key types; Control and Alt only make it a shortcut.
constexpr uint32_t kTypingMods = kShift | kLock | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_5;

uint32_t groupOf(uint32_t xState) { return (xState >> 13) & 3; }

}  // namespace

std::unique_ptr<X11KeyboardLayout> X11KeyboardLayout::fromServer(xcb_connection_t* connection) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!context) return nullptr;
  const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
  xkb_keymap* keymap =
      device < 0 ? nullptr : xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) {
    xkb_context_unref(context);
    return nullptr;
  }
  return std::unique_ptr<X11KeyboardLayout>(new X11KeyboardLayout(context, keymap));
}

std::unique_ptr<X11KeyboardLayout> X11KeyboardLayout::fromNames(const std::string& layouts,
                                                                const std::string& variants) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (!context) return nullptr;
  xkb_rule_names names{};
  names.rules = "evdev";
  names.layout = layouts.c_str();
  names.variant = variants.c_str();
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) {
    xkb_context_unref(context);
    return nullptr;
  }
  return std::unique_ptr<X11KeyboardLayout>(new X11KeyboardLayout(context, keymap));
}

X11KeyboardLayout::X11KeyboardLayout(xkb_context* context, xkb_keymap* keymap)
    : context_(context), keymap_(keymap), state_(xkb_state_new(keymap)) {
  const xkb_keycode_t first = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap_), 8);
  const xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_), 255);
  for (xkb_keycode_t key = first; state_ && key <= last; ++key) {
    const xkb_layout_index_t groups = xkb_keymap_num_layouts_for_key(keymap_, key);
    for (xkb_layout_index_t group = 0; group < groups; ++group)
      for (bool shift : {false, true})
        names_.push_back({static_cast<xcb_keycode_t>(key), identify(key, group, shift ? kShift : 0), shift});
  }
}

X11KeyboardLayout::~X11KeyboardLayout() {
  if (state_) xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
}

uint32_t X11KeyboardLayout::symbolAt(uint32_t xKeyCode, uint32_t group, uint32_t mods) const {
  std::lock_guard lock(stateMutex_);
  if (!state_) return XKB_KEY_NoSymbol;
  xkb_state_update_mask(state_, mods, 0, 0, 0, 0, group);
  return xkb_state_key_get_one_sym(state_, xKeyCode);
}

int64_t X11KeyboardLayout::identify(uint32_t xKeyCode, uint32_t group, uint32_t mods) const {
  const auto position = x11keys::ansiKeyCode(xKeyCode);
  if (!position) return 0x10000 + xKeyCode;
  if (!x11keys::typesCharacter(*position)) return *position;
  const uint32_t sym = symbolAt(xKeyCode, group, mods);
  if (auto us = x11keys::usKeyTyping(sym)) return *us;
  // A digit row that types punctuation unshifted (AZERTY) still names its digits.
  if (!(mods & kShift)) {
    const uint32_t shifted = symbolAt(xKeyCode, group, mods | kShift);
    if (shifted >= XKB_KEY_0 && shifted <= XKB_KEY_9) return *x11keys::usKeyTyping(shifted);
  }
  if (auto us = x11keys::usKeyTypingShifted(sym)) return *us;
  // No Latin symbol in this group (Cyrillic, Greek): the first group with one,
  // as shortcuts go in other X programs.
  const xkb_layout_index_t groups = xkb_keymap_num_layouts_for_key(keymap_, xKeyCode);
  for (xkb_layout_index_t other = 0; other < groups; ++other)
    if (auto us = x11keys::usKeyTyping(symbolAt(xKeyCode, other, 0))) return *us;
  return *position;
}

int64_t X11KeyboardLayout::keyCode(uint32_t xKeyCode, uint32_t xState) const {
  return identify(xKeyCode, groupOf(xState), xState & (kShift | kLock));
}

std::string X11KeyboardLayout::text(uint32_t xKeyCode, uint32_t xState) const {
  return x11keys::keysymText(symbolAt(xKeyCode, groupOf(xState), xState & kTypingMods));
}

std::vector<xcb_keycode_t> X11KeyboardLayout::xKeyCodes(int64_t ansiKeyCode, bool shift) const {
  std::vector<xcb_keycode_t> keys;
  for (const auto& named : names_)
    if (named.ansi == ansiKeyCode && named.shift == shift &&
        std::find(keys.begin(), keys.end(), named.key) == keys.end())
      keys.push_back(named.key);
  if (keys.empty())
    if (auto position = x11keys::xKeyCode(ansiKeyCode)) keys.push_back(static_cast<xcb_keycode_t>(*position));
  return keys;
}

}  // namespace velkor
