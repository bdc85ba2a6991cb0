#pragma once
// The key of the search memories: the text folded in a locale, its words
// joined by one space; between 1 and 128 bytes of UTF-8, or none.
#include <optional>
#include <string>
#include <string_view>

namespace velkor::SearchChoiceQuery {

inline constexpr std::size_t kMaximumBytes = 128;

// `locale` is the user's current locale (an ICU locale identifier).
std::optional<std::string> normalized(std::string_view text, const std::string& locale);

}  // namespace velkor::SearchChoiceQuery
