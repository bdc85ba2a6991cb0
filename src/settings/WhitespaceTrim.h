#pragma once
// Trimming as settings fields need it.
#include <string>

namespace velkor {

// Cuts whitespace and line breaks from both ends: space separators, line and
// paragraph separators, tab, LF to CR and NEL. Invalid UTF-8 is left alone.
std::string trimmedWhitespace(const std::string& text);

}  // namespace velkor
