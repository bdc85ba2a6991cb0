/*
 * Translates keys, modifiers and symbols between X and the program's ANSI codes and event flags,
 * with constant tables and no changing state. One list of positions is turned at compile time into
 * two arrays, so ansiKeyCode and xKeyCode look up by index in either direction. Symbols take
 * another way: usKeyTyping and usKeyTypingShifted search short lists by keysym, and
 * X11KeyboardLayout tries them to name a key by its label before it falls back on the position.
 */
#include "platform/x11/X11KeyMap.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <utility>

#include "platform/InputEventSource.h"

namespace velkor::x11keys {
namespace {

// evdev position → ANSI code. Alt sits where the command key is and Super where
// option is, matching the modifier roles.
constexpr std::pair<uint16_t, uint16_t> kPositions[] = {
    {KEY_A, 0x00},          {KEY_S, 0x01},         {KEY_D, 0x02},          {KEY_F, 0x03},
    {KEY_H, 0x04},          {KEY_G, 0x05},         {KEY_Z, 0x06},          {KEY_X, 0x07},
    {KEY_C, 0x08},          {KEY_V, 0x09},         {KEY_102ND, 0x0A},      {KEY_B, 0x0B},
    {KEY_Q, 0x0C},          {KEY_W, 0x0D},         {KEY_E, 0x0E},          {KEY_R, 0x0F},
    {KEY_Y, 0x10},          {KEY_T, 0x11},         {KEY_1, 0x12},          {KEY_2, 0x13},
    {KEY_3, 0x14},          {KEY_4, 0x15},         {KEY_6, 0x16},          {KEY_5, 0x17},
    {KEY_EQUAL, 0x18},      {KEY_9, 0x19},         {KEY_7, 0x1A},          {KEY_MINUS, 0x1B},
    {KEY_8, 0x1C},          {KEY_0, 0x1D},         {KEY_RIGHTBRACE, 0x1E}, {KEY_O, 0x1F},
    {KEY_U, 0x20},          {KEY_LEFTBRACE, 0x21}, {KEY_I, 0x22},          {KEY_P, 0x23},
    {KEY_ENTER, 0x24},      {KEY_L, 0x25},         {KEY_J, 0x26},          {KEY_APOSTROPHE, 0x27},
    {KEY_K, 0x28},          {KEY_SEMICOLON, 0x29}, {KEY_BACKSLASH, 0x2A},  {KEY_COMMA, 0x2B},
    {KEY_SLASH, 0x2C},      {KEY_N, 0x2D},         {KEY_M, 0x2E},          {KEY_DOT, 0x2F},
    {KEY_TAB, 0x30},        {KEY_SPACE, 0x31},     {KEY_GRAVE, 0x32},      {KEY_BACKSPACE, 0x33},
    {KEY_ESC, 0x35},        {KEY_RIGHTALT, 0x36},  {KEY_LEFTALT, 0x37},    {KEY_LEFTSHIFT, 0x38},
    {KEY_CAPSLOCK, 0x39},   {KEY_LEFTMETA, 0x3A},  {KEY_LEFTCTRL, 0x3B},   {KEY_RIGHTSHIFT, 0x3C},
    {KEY_RIGHTMETA, 0x3D},  {KEY_RIGHTCTRL, 0x3E}, {KEY_F17, 0x40},        {KEY_KPDOT, 0x41},
    {KEY_KPASTERISK, 0x43}, {KEY_KPPLUS, 0x45},    {KEY_NUMLOCK, 0x47},    {KEY_VOLUMEUP, 0x48},
    {KEY_VOLUMEDOWN, 0x49}, {KEY_MUTE, 0x4A},      {KEY_KPSLASH, 0x4B},    {KEY_KPENTER, 0x4C},
    {KEY_KPMINUS, 0x4E},    {KEY_F18, 0x4F},       {KEY_F19, 0x50},        {KEY_KPEQUAL, 0x51},
    {KEY_KP0, 0x52},        {KEY_KP1, 0x53},       {KEY_KP2, 0x54},        {KEY_KP3, 0x55},
    {KEY_KP4, 0x56},        {KEY_KP5, 0x57},       {KEY_KP6, 0x58},        {KEY_KP7, 0x59},
    {KEY_F20, 0x5A},        {KEY_KP8, 0x5B},       {KEY_KP9, 0x5C},        {KEY_YEN, 0x5D},
    {KEY_RO, 0x5E},         {KEY_KPJPCOMMA, 0x5F}, {KEY_F5, 0x60},         {KEY_F6, 0x61},
    {KEY_F7, 0x62},         {KEY_F3, 0x63},        {KEY_F8, 0x64},         {KEY_F9, 0x65},
    {KEY_MUHENKAN, 0x66},   {KEY_F11, 0x67},       {KEY_HENKAN, 0x68},     {KEY_F13, 0x69},
    {KEY_F16, 0x6A},        {KEY_F14, 0x6B},       {KEY_F10, 0x6D},        {KEY_COMPOSE, 0x6E},
    {KEY_F12, 0x6F},        {KEY_F15, 0x71},       {KEY_INSERT, 0x72},     {KEY_HOME, 0x73},
    {KEY_PAGEUP, 0x74},     {KEY_DELETE, 0x75},    {KEY_F4, 0x76},         {KEY_END, 0x77},
    {KEY_F2, 0x78},         {KEY_PAGEDOWN, 0x79},  {KEY_F1, 0x7A},         {KEY_LEFT, 0x7B},
    {KEY_RIGHT, 0x7C},      {KEY_DOWN, 0x7D},      {KEY_UP, 0x7E},
};

// Marks an empty slot. Zero cannot, as 0x00 is the ANSI code of KEY_A.
constexpr uint16_t kNone = 0xFFFF;

struct Tables {
  std::array<uint16_t, 256> toAnsi{};
  std::array<uint16_t, 128> toEvdev{};
};

// Runs at compile time, where an index past an array's end is an error, so a new row needs an
// evdev code below 256 and an ANSI code below 128. Each code may appear in one row only: with a
// repeated one the later row would win in one array and the two directions would disagree.
constexpr Tables makeTables() {
  Tables t{};
  for (auto& v : t.toAnsi) v = kNone;
  for (auto& v : t.toEvdev) v = kNone;
  for (auto [evdev, ansi] : kPositions) {
    t.toAnsi[evdev] = ansi;
    t.toEvdev[ansi] = evdev;
  }
  return t;
}

constexpr Tables kTables = makeTables();

}  // namespace

std::optional<int64_t> ansiKeyCode(uint32_t xKeyCode) {
  // Codes below 8 stand for no evdev key, and the unsigned subtraction would wrap them round. X
  // key code 38 becomes evdev 30, which is KEY_A, and so ANSI 0x00.
  if (xKeyCode < evdevOffset || xKeyCode - evdevOffset >= kTables.toAnsi.size()) return std::nullopt;
  uint16_t ansi = kTables.toAnsi[xKeyCode - evdevOffset];
  if (ansi == kNone) return std::nullopt;
  return ansi;
}

std::optional<uint32_t> xKeyCode(int64_t ansiKeyCode) {
  // The argument is signed and 64 bits wide, so both ends are checked before it becomes an index.
  // 0x00 gives evdev 30 and so X key code 38; 0x34 is in range but in no row, and is absent.
  if (ansiKeyCode < 0 || ansiKeyCode >= static_cast<int64_t>(kTables.toEvdev.size())) return std::nullopt;
  uint16_t evdev = kTables.toEvdev[static_cast<size_t>(ansiKeyCode)];
  if (evdev == kNone) return std::nullopt;
  return evdev + evdevOffset;
}

// Goes by the symbol alone, so a key that the layout turns into Control_L counts as left control
// wherever it sits. AltGr, as ISO_Level3_Shift, is not listed and gives no modifier; neither do
// the lock keys.
std::optional<ModifierKey> modifierForKeysym(uint32_t keysym) {
  switch (keysym) {
    case XKB_KEY_Alt_L:
    case XKB_KEY_Meta_L: return ModifierKey{eventflag::command, side::leftCommand};
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_R: return ModifierKey{eventflag::command, side::rightCommand};
    case XKB_KEY_Super_L:
    case XKB_KEY_Hyper_L: return ModifierKey{eventflag::option, side::leftOption};
    case XKB_KEY_Super_R:
    case XKB_KEY_Hyper_R: return ModifierKey{eventflag::option, side::rightOption};
    case XKB_KEY_Control_L: return ModifierKey{eventflag::control, side::leftControl};
    case XKB_KEY_Control_R: return ModifierKey{eventflag::control, side::rightControl};
    case XKB_KEY_Shift_L: return ModifierKey{eventflag::shift, side::leftShift};
    case XKB_KEY_Shift_R: return ModifierKey{eventflag::shift, side::rightShift};
    default: return std::nullopt;
  }
}

namespace {
constexpr uint32_t kShiftMask = 1, kControlMask = 4, kMod1Mask = 8, kMod4Mask = 0x40;
}

// Other bits are ignored, the group in bits 13 and 14 included: 0x2041 gives shift and option.
// Mod1 is taken as command and Mod4 as option whatever keys the layout binds to them, unlike in
// modifierForKeysym.
uint64_t flagsFromXState(uint32_t state) {
  uint64_t flags = 0;
  if (state & kShiftMask) flags |= eventflag::shift;
  if (state & kControlMask) flags |= eventflag::control;
  if (state & kMod1Mask) flags |= eventflag::command;
  if (state & kMod4Mask) flags |= eventflag::option;
  return flags;
}

// The reverse of flagsFromXState; flags other than these four, such as the side bits, are dropped.
// Command and shift give 0x09. No lock bits are set, and an X grab matches the modifier state
// exactly, so a grab that should also work under Caps Lock needs another state with that bit
// added.
std::optional<uint16_t> xStateFromFlags(uint64_t flags) {
  if (flags & eventflag::fn) return std::nullopt;
  uint16_t state = 0;
  if (flags & eventflag::shift) state |= kShiftMask;
  if (flags & eventflag::control) state |= kControlMask;
  if (flags & eventflag::command) state |= kMod1Mask;
  if (flags & eventflag::option) state |= kMod4Mask;
  return state;
}

// The listed keys are settled before xkbcommon is asked, as it would give some of them other text:
// Delete, for one, is 0x7F there, which here means BackSpace.
std::string keysymText(uint32_t keysym) {
  // The function keys as the private-use characters the input logic reads
  // (0xF700 on), so typed-key handling needs no X knowledge.
  char32_t special = 0;
  switch (keysym) {
    case XKB_KEY_BackSpace: special = 0x7F; break;
    case XKB_KEY_Up: special = 0xF700; break;
    case XKB_KEY_Down: special = 0xF701; break;
    case XKB_KEY_Left: special = 0xF702; break;
    case XKB_KEY_Right: special = 0xF703; break;
    case XKB_KEY_Delete: special = 0xF728; break;
    case XKB_KEY_Home: special = 0xF729; break;
    case XKB_KEY_End: special = 0xF72B; break;
    case XKB_KEY_Prior: special = 0xF72C; break;
    case XKB_KEY_Next: special = 0xF72D; break;
    case XKB_KEY_KP_Enter: special = 0x03; break;
    default: break;
  }
  // The function keysyms run without gaps, so one offset serves them all: F1 gives 0xF704, F5
  // 0xF708 and F35 0xF726, still below the 0xF728 of Delete.
  if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35) special = 0xF704 + (keysym - XKB_KEY_F1);
  if (special != 0) {
    std::string out;
    if (special < 0x80) {
      out.push_back(static_cast<char>(special));
    } else {  // three-byte UTF-8 (all specials are in the BMP above 0x7FF)
      out.push_back(static_cast<char>(0xE0 | (special >> 12)));
      out.push_back(static_cast<char>(0x80 | ((special >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (special & 0x3F)));
    }
    return out;
  }
  char buffer[16] = {};
  // The size counts the closing NUL, so "a" returns 2 and gives one byte. It is negative when the
  // buffer is too small, which the signed test below also turns into empty text.
  int size = xkb_keysym_to_utf8(keysym, buffer, sizeof buffer);
  if (size <= 1) return {};  // 0: no text; 1: only the terminating NUL
  return std::string(buffer, static_cast<size_t>(size - 1));
}

namespace {

// The US symbols of the character keys, unshifted and shifted.
constexpr std::pair<uint32_t, int64_t> kUsSymbols[] = {
    {XKB_KEY_a, 0x00},         {XKB_KEY_s, 0x01},          {XKB_KEY_d, 0x02},
    {XKB_KEY_f, 0x03},         {XKB_KEY_h, 0x04},          {XKB_KEY_g, 0x05},
    {XKB_KEY_z, 0x06},         {XKB_KEY_x, 0x07},          {XKB_KEY_c, 0x08},
    {XKB_KEY_v, 0x09},         {XKB_KEY_b, 0x0B},          {XKB_KEY_q, 0x0C},
    {XKB_KEY_w, 0x0D},         {XKB_KEY_e, 0x0E},          {XKB_KEY_r, 0x0F},
    {XKB_KEY_y, 0x10},         {XKB_KEY_t, 0x11},          {XKB_KEY_1, 0x12},
    {XKB_KEY_2, 0x13},         {XKB_KEY_3, 0x14},          {XKB_KEY_4, 0x15},
    {XKB_KEY_6, 0x16},         {XKB_KEY_5, 0x17},          {XKB_KEY_equal, 0x18},
    {XKB_KEY_9, 0x19},         {XKB_KEY_7, 0x1A},          {XKB_KEY_minus, 0x1B},
    {XKB_KEY_8, 0x1C},         {XKB_KEY_0, 0x1D},          {XKB_KEY_bracketright, 0x1E},
    {XKB_KEY_o, 0x1F},         {XKB_KEY_u, 0x20},          {XKB_KEY_bracketleft, 0x21},
    {XKB_KEY_i, 0x22},         {XKB_KEY_p, 0x23},          {XKB_KEY_l, 0x25},
    {XKB_KEY_j, 0x26},         {XKB_KEY_apostrophe, 0x27}, {XKB_KEY_k, 0x28},
    {XKB_KEY_semicolon, 0x29}, {XKB_KEY_backslash, 0x2A},  {XKB_KEY_comma, 0x2B},
    {XKB_KEY_slash, 0x2C},     {XKB_KEY_n, 0x2D},          {XKB_KEY_m, 0x2E},
    {XKB_KEY_period, 0x2F},    {XKB_KEY_grave, 0x32},
};
// No capitals here, since usKeyTyping takes letters in either case. The codes repeat those in
// kUsSymbols, as "1" and "!" share 0x12, and a code added here has to be there too for
// typesCharacter to know it.
constexpr std::pair<uint32_t, int64_t> kUsShiftedSymbols[] = {
    {XKB_KEY_exclam, 0x12},      {XKB_KEY_at, 0x13},         {XKB_KEY_numbersign, 0x14}, {XKB_KEY_dollar, 0x15},
    {XKB_KEY_asciicircum, 0x16}, {XKB_KEY_percent, 0x17},    {XKB_KEY_plus, 0x18},       {XKB_KEY_parenleft, 0x19},
    {XKB_KEY_ampersand, 0x1A},   {XKB_KEY_underscore, 0x1B}, {XKB_KEY_asterisk, 0x1C},   {XKB_KEY_parenright, 0x1D},
    {XKB_KEY_braceright, 0x1E},  {XKB_KEY_braceleft, 0x21},  {XKB_KEY_quotedbl, 0x27},   {XKB_KEY_colon, 0x29},
    {XKB_KEY_bar, 0x2A},         {XKB_KEY_less, 0x2B},       {XKB_KEY_question, 0x2C},   {XKB_KEY_greater, 0x2F},
    {XKB_KEY_asciitilde, 0x32},
};

}  // namespace

std::optional<int64_t> usKeyTyping(uint32_t keysym) {
  const uint32_t lower = xkb_keysym_to_lower(keysym);
  for (auto [sym, ansi] : kUsSymbols)
    if (sym == lower) return ansi;
  return std::nullopt;
}

std::optional<int64_t> usKeyTypingShifted(uint32_t keysym) {
  for (auto [sym, ansi] : kUsShiftedSymbols)
    if (sym == keysym) return ansi;
  return std::nullopt;
}

// The unshifted list is enough, as each shifted symbol shares its key with an unshifted one.
// Space, Tab and KEY_102ND (0x0A) are not in it, so X11KeyboardLayout names them by position
// without asking for their symbol.
bool typesCharacter(int64_t ansiKeyCode) {
  for (auto [sym, ansi] : kUsSymbols)
    if (ansi == ansiKeyCode) return true;
  return false;
}

}  // namespace velkor::x11keys
