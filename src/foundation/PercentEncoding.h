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

}  // namespace velkor::PercentEncoding
