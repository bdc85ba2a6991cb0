#include "platform/x11/X11KeyboardLayout.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <bit>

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
  // A group types Latin letters when it has most of them: a Cyrillic group
  // with a stray Latin key is still a Cyrillic group.
  for (xkb_layout_index_t group = 0; state_ && group < xkb_keymap_num_layouts(keymap_); ++group) {
    uint32_t letters = 0;
    for (xkb_keycode_t key = first; key <= last; ++key)
      if (const uint32_t lower = xkb_keysym_to_lower(symbolAt(key, group, 0)); lower >= XKB_KEY_a && lower <= XKB_KEY_z)
        letters |= 1u << (lower - XKB_KEY_a);
    latin_.push_back(std::popcount(letters) >= 13);
  }
  for (xkb_keycode_t key = first; state_ && key <= last; ++key) {
    const xkb_layout_index_t groups = xkb_keymap_num_layouts_for_key(keymap_, key);
    for (xkb_layout_index_t group = 0; group < groups; ++group)
      for (bool shift : {false, true})
        names_.push_back({static_cast<xcb_keycode_t>(key), shift, identify(key, group, shift ? kShift : 0)});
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

X11KeyboardLayout::Name X11KeyboardLayout::identify(uint32_t xKeyCode, uint32_t group, uint32_t mods) const {
  const auto position = x11keys::ansiKeyCode(xKeyCode);
  if (!position) return {0x10000 + xKeyCode};
  if (!x11keys::typesCharacter(*position)) return {*position};
  // A group without Latin letters (Cyrillic, Greek) names its keys as the
  // first group with them, punctuation too, as shortcuts go in other X
  // programs: the key that types "." in Russian is "/" there, as in English.
  if (group < latin_.size() && !latin_[group]) {
    const auto fallback = std::find(latin_.begin(), latin_.end(), true);
    if (fallback == latin_.end()) return {*position};
    group = static_cast<uint32_t>(fallback - latin_.begin());
  }
  const uint32_t sym = symbolAt(xKeyCode, group, mods);
  if (auto us = x11keys::usKeyTyping(sym)) {
    // Shift typed the symbol when the US key types it without Shift and the
    // key is another one without Shift (German Shift+7); letters keep Shift.
    const uint32_t lower = xkb_keysym_to_lower(sym);
    const bool letter = lower >= XKB_KEY_a && lower <= XKB_KEY_z;
    const bool typed = (mods & kShift) && !letter && identify(xKeyCode, group, mods & ~kShift).code != *us;
    return {*us, typed};
  }
  // A digit row that types punctuation unshifted (AZERTY) still names its digits.
  if (!(mods & kShift)) {
    const uint32_t shifted = symbolAt(xKeyCode, group, mods | kShift);
    if (shifted >= XKB_KEY_0 && shifted <= XKB_KEY_9) return {*x11keys::usKeyTyping(shifted)};
  }
  if (auto us = x11keys::usKeyTypingShifted(sym)) return {*us};
  // A key with no Latin symbol in a Latin group (German "ü"): the first
  // Latin group where it has one.
  for (xkb_layout_index_t other = 0; other < latin_.size(); ++other)
    if (latin_[other])
      if (auto us = x11keys::usKeyTyping(symbolAt(xKeyCode, other, 0))) return {*us};
  return {*position};
}

X11KeyboardLayout::Name X11KeyboardLayout::name(uint32_t xKeyCode, uint32_t xState) const {
  return identify(xKeyCode, groupOf(xState), xState & (kShift | kLock));
}

std::string X11KeyboardLayout::text(uint32_t xKeyCode, uint32_t xState) const {
  return x11keys::keysymText(symbolAt(xKeyCode, groupOf(xState), xState & kTypingMods));
}

std::vector<X11KeyboardLayout::Press> X11KeyboardLayout::presses(int64_t ansiKeyCode, bool shift) const {
  std::vector<Press> presses;
  for (const auto& named : names_) {
    if (named.name.code != ansiKeyCode || (named.shift && !named.name.shiftTyped) != shift) continue;
    const Press press{named.key, named.shift};
    if (std::find(presses.begin(), presses.end(), press) == presses.end()) presses.push_back(press);
  }
  if (presses.empty())
    if (auto position = x11keys::xKeyCode(ansiKeyCode))
      presses.push_back({static_cast<xcb_keycode_t>(*position), shift});
  return presses;
}

}  // namespace velkor
