/*
 * Decodes whole UTF-8 characters inward from both ends to find the byte range to keep, then copies
 * it.
 */
#include "settings/WhitespaceTrim.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace velkor {

namespace {

bool isWhitespaceOrNewline(UChar32 c) {
  // These are control characters in Unicode, so the separator categories below would miss them.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  auto type = u_charType(c);
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

std::string trimmedWhitespace(const std::string& text) {
  const char* s = text.data();
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !isWhitespaceOrNewline(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    // Going back no further than begin makes an all-whitespace text end as an empty string.
    U8_PREV(s, begin, previous, c);
    if (c < 0 || !isWhitespaceOrNewline(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace velkor
