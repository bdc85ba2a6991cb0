/*
 * Turns the raw bytes of properties into checked values without asking the server for anything.
 * The readers of 32-bit items get them through cardinals or firstCardinal, which copy whole items
 * out of the buffer, so the rest of the code only has to test how many there are. Names taken from
 * the bytes pass through Text::repairUtf8 before they are handed out. Input of the wrong format,
 * too short or with an unusable value gives nullopt, false or an empty result, not an error. No
 * state is kept between calls.
 */
#include "platform/x11/XPropertyValues.h"

#include <algorithm>
#include <cstring>

#include "foundation/Text.h"

namespace velkor::XPropertyValues {

std::vector<uint32_t> cardinals(uint8_t format, std::string_view bytes) {
  std::vector<uint32_t> out;
  if (format != 32) return out;
  out.resize(bytes.size() / 4);
  // Copied rather than cast, since the bytes need not be aligned for uint32_t. Ten bytes give two
  // items and leave two bytes unread. The test keeps memcpy from being called with the null
  // pointer an empty vector or view may hold.
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

std::optional<uint32_t> firstCardinal(uint8_t format, std::string_view bytes) {
  if (format != 32 || bytes.size() < 4) return std::nullopt;
  uint32_t value = 0;
  std::memcpy(&value, bytes.data(), 4);
  return value;
}

std::vector<std::string> splitNul(std::string_view bytes) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos) end = bytes.size();
    out.emplace_back(bytes.substr(start, end - start));
    // Steps over the NUL. An unterminated last string has end at the size, so start passes it and
    // the loop ends. Two NULs in a row give an empty string, which keeps later positions right.
    start = end + 1;
  }
  return out;
}

std::string text(uint32_t type, std::string_view raw) {
  while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
  if (type == stringType) {
    std::string out;
    out.reserve(raw.size());
    for (unsigned char ch : raw) {
      if (ch < 0x80) {
        out.push_back(static_cast<char>(ch));
      } else {
        // Latin-1 bytes from 0x80 up are the code points of the same number, two bytes each in
        // UTF-8: 0xE9 becomes 0xC3 0xA9.
        out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
      }
    }
    return out;
  }
  // UTF8_STRING and anything else claimed as text: keep valid UTF-8 only.
  return Text::repairUtf8(raw);
}

WindowClass windowClass(std::string_view bytes) {
  WindowClass out;
  auto parts = splitNul(bytes);
  if (parts.size() >= 1) out.instance = Text::repairUtf8(parts[0]);
  if (parts.size() >= 2) out.className = Text::repairUtf8(parts[1]);
  return out;
}

std::optional<int32_t> processID(uint8_t format, std::string_view bytes) {
  auto value = firstCardinal(format, bytes);
  // The upper bound keeps the cast below from turning a large value into a negative number.
  if (!value || *value == 0 || *value > 0x7FFFFFFF) return std::nullopt;
  return static_cast<int32_t>(*value);
}

std::optional<uint32_t> groupLeader(uint8_t format, std::string_view bytes) {
  constexpr uint32_t windowGroupHint = 1u << 6;
  auto v = cardinals(format, bytes);
  // Item 0 holds the flags and item 8 the leader, so a shorter property has no leader to read,
  // whatever its flags say.
  if (v.size() < 9 || !(v[0] & windowGroupHint) || v[8] == 0) return std::nullopt;
  return v[8];
}

std::optional<bool> inputHint(uint8_t format, std::string_view bytes) {
  constexpr uint32_t inputFlag = 1u << 0;
  auto v = cardinals(format, bytes);
  if (v.size() < 2 || !(v[0] & inputFlag)) return std::nullopt;
  return v[1] != 0;
}

bool namesProtocol(uint8_t format, std::string_view bytes, uint32_t protocol) {
  // Zero is no atom; without this a zero item in the list would count as a match.
  if (protocol == 0) return false;
  auto v = cardinals(format, bytes);
  return std::find(v.begin(), v.end(), protocol) != v.end();
}

std::optional<std::array<uint32_t, 4>> frameExtents(uint8_t format, std::string_view bytes) {
  auto v = cardinals(format, bytes);
  if (v.size() != 4) return std::nullopt;
  return std::array<uint32_t, 4>{v[0], v[1], v[2], v[3]};
}

std::optional<Size> fixedSize(uint8_t format, std::string_view bytes) {
  constexpr uint32_t leastSizeFlag = 1u << 4, mostSizeFlag = 1u << 5;
  auto v = cardinals(format, bytes);
  if (v.size() < 9 || (v[0] & (leastSizeFlag | mostSizeFlag)) != (leastSizeFlag | mostSizeFlag)) return std::nullopt;
  // Sizes are signed on the wire; a negative or zero one fixes nothing.
  const int32_t width = int32_t(v[5]), height = int32_t(v[6]);
  // Items 5 and 6 are the least width and height, 7 and 8 the most.
  if (width <= 0 || height <= 0 || v[7] != v[5] || v[8] != v[6]) return std::nullopt;
  return Size{double(width), double(height)};
}

std::vector<Rect> workareas(uint8_t format, std::string_view bytes) {
  std::vector<Rect> out;
  auto v = cardinals(format, bytes);
  // Counting up to k + 3 drops an incomplete last group: ten items give two rectangles.
  // Subtracting 3 from the size instead would wrap for a list of fewer than three.
  for (size_t k = 0; k + 3 < v.size(); k += 4)
    out.push_back(Rect{{double(int32_t(v[k])), double(int32_t(v[k + 1]))}, {double(v[k + 2]), double(v[k + 3])}});
  return out;
}

std::vector<TkInterpreter> tkInterpreters(uint8_t format, std::string_view bytes) {
  std::vector<TkInterpreter> out;
  if (format != 8) return out;
  for (size_t start = 0;;) {
    const size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos) break;
    const std::string_view entry = bytes.substr(start, end - start);
    start = end + 1;
    const size_t space = entry.find(' ');
    // Eight hex digits fill 32 bits, so the shift below never loses one. Only the first space
    // divides the entry; later ones stay in the name.
    if (space == 0 || space == std::string_view::npos || space > 8 || space + 1 == entry.size()) continue;
    uint32_t window = 0;
    bool hex = true;
    for (char ch : entry.substr(0, space)) {
      const int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                        : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                        : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                 : -1;
      // The loop runs on after a bad digit, and the value it builds is then thrown away because
      // hex is false.
      if (digit < 0) hex = false;
      window = window << 4 | uint32_t(digit & 0xF);
    }
    if (!hex || window == 0) continue;
    out.push_back({window, Text::repairUtf8(entry.substr(space + 1))});
  }
  return out;
}

std::vector<std::string> tkApplicationNames(uint8_t format, std::string_view bytes) {
  std::vector<std::string> out;
  if (format != 8) return out;
  for (auto& name : splitNul(bytes))
    if (!name.empty()) out.push_back(Text::repairUtf8(name));
  return out;
}

}  // namespace velkor::XPropertyValues
