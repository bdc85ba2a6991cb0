#include "spaces/WhitespaceTrim.h"

#include <cstdint>

namespace velkor {

namespace {

bool isWhitespaceOrNewline(char32_t c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  switch (c) {
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes the scalar starting at `i`; malformed bytes decode as themselves
// (never white space), so they are kept.
char32_t decodeAt(std::string_view s, size_t i, size_t& length) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b0 = byte(i);
  length = 1;
  if (b0 < 0x80) return b0;
  size_t n = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0xFFFD;
  char32_t c = b0 & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms are malformed, not the character they spell.
  static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < minimum[n]) return 0xFFFD;
  length = n;
  return c;
}

}  // namespace

std::string trimmedWhitespaceAndNewlines(std::string_view text) {
  // Leading end.
  size_t start = 0;
  while (start < text.size()) {
    size_t length;
    if (!isWhitespaceOrNewline(decodeAt(text, start, length))) break;
    start += length;
  }
  // Trailing end: step back over continuation bytes to each scalar's start.
  size_t end = text.size();
  while (end > start) {
    size_t lead = end - 1;
    while (lead > start && (static_cast<uint8_t>(text[lead]) & 0xC0) == 0x80) --lead;
    size_t length;
    char32_t c = decodeAt(text, lead, length);
    if (lead + length != end || !isWhitespaceOrNewline(c)) break;
    end = lead;
  }
  return std::string(text.substr(start, end - start));
}

}  // namespace velkor
