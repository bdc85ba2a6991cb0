#pragma once
// Trims Unicode white space and line breaks (separators Z*, U+0009-U+000D, U+0085)
// from both ends of UTF-8 text. Window-server titles are often padded.
#include <string>
#include <string_view>

namespace velkor {

std::string trimmedWhitespaceAndNewlines(std::string_view text);

}  // namespace velkor
