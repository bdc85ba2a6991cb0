#pragma once
// "%XX" escapes, as URLs and plugin requests carry them.
#include <optional>
#include <string>
#include <string_view>

namespace velkor::PercentEncoding {

// `text` with every "%XX" replaced by its byte; none where a "%" is not
// followed by two hexadecimal digits. What the bytes may be is the caller's
// to check.
std::optional<std::string> decoded(std::string_view text);

// `text` with every byte escaped as "%XX" (upper-case digits) but the
// unreserved characters and those of `keep`.
std::string encoded(std::string_view text, std::string_view keep);

// The URI character classes (RFC 3986), ASCII only.
bool isUnreserved(char c);
bool isSubDelimiter(char c);

// A scheme: an ASCII letter, then letters, digits, "+", "-" or ".".
bool isScheme(std::string_view text);

// Every character of `part` is unreserved, a sub-delimiter, one of `extra`, or
// belongs to a complete "%XX" escape.
bool wellFormedComponent(std::string_view part, std::string_view extra);

}  // namespace velkor::PercentEncoding
