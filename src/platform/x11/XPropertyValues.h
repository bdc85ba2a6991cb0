#pragma once
// The values of window and root properties that other clients set, read from
// the bytes of a property reply. Kept apart from the requests so that nothing
// here trusts a length or an alignment the other client chose.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Geometry.h"

namespace velkor::XPropertyValues {

// The predefined STRING atom (Latin-1 text).
inline constexpr uint32_t stringType = 31;

// 32-bit items of a format-32 property; empty for any other format. A
// trailing partial item is ignored.
std::vector<uint32_t> cardinals(uint8_t format, std::string_view bytes);
std::optional<uint32_t> firstCardinal(uint8_t format, std::string_view bytes);
// NUL-separated strings (WM_CLASS, _NET_DESKTOP_NAMES); a trailing NUL ends
// the last one rather than starting an empty one.
std::vector<std::string> splitNul(std::string_view bytes);
// Title text: STRING is Latin-1, anything else is taken as UTF-8 and repaired.
// Trailing NULs are dropped.
std::string text(uint32_t type, std::string_view bytes);

struct WindowClass {
  std::optional<std::string> instance;
  std::optional<std::string> className;
};
// WM_CLASS: instance, then class, each repaired to valid UTF-8.
WindowClass windowClass(std::string_view bytes);
// _NET_WM_PID: a positive process number, none otherwise.
std::optional<int32_t> processID(uint8_t format, std::string_view bytes);
// WM_HINTS: the window group's leader when the group flag is set and the
// leader is a window; none otherwise.
std::optional<uint32_t> groupLeader(uint8_t format, std::string_view bytes);
// WM_HINTS: whether the window asks for keyboard input, when the input flag
// is set and the field is there; none otherwise (the manager then gives it
// the focus).
std::optional<bool> inputHint(uint8_t format, std::string_view bytes);
// WM_PROTOCOLS: whether the list names `protocol` (an atom).
bool namesProtocol(uint8_t format, std::string_view bytes, uint32_t protocol);
// _NET_FRAME_EXTENTS: left, right, top, bottom; none unless exactly four.
std::optional<std::array<uint32_t, 4>> frameExtents(uint8_t format, std::string_view bytes);
// WM_NORMAL_HINTS: the size a window keeps when its least and most sizes are
// both given and equal (and not zero); none otherwise.
std::optional<Size> fixedSize(uint8_t format, std::string_view bytes);
// _NET_WORKAREA: one x, y, width, height per desktop.
std::vector<Rect> workareas(uint8_t format, std::string_view bytes);

// One Tk interpreter the root's InterpRegistry lists: the window it answers
// on, and its name (repaired to UTF-8, as WM_CLASS is).
struct TkInterpreter {
  uint32_t window = 0;
  std::string name;
  bool operator==(const TkInterpreter&) const = default;
};
// InterpRegistry: NUL-terminated entries "<window in hex> <name>"; the name
// may hold spaces ("planner.tcl #2"). Entries not of that form are skipped, and
// so is an unterminated tail (a read cut short).
std::vector<TkInterpreter> tkInterpreters(uint8_t format, std::string_view bytes);
// TK_APPLICATION, on the window an interpreter registered: the names it
// answers to, NUL-separated, each repaired to UTF-8; empty names are skipped.
std::vector<std::string> tkApplicationNames(uint8_t format, std::string_view bytes);

}  // namespace velkor::XPropertyValues
