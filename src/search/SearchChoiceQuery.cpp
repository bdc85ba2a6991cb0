/*
 * Builds a lookup key from the folded words of SearchMatcher, so spacing and case differences in
 * typed text meet in one key.
 */
#include "search/SearchChoiceQuery.h"

#include "search/SearchMatcher.h"

namespace velkor::SearchChoiceQuery {

std::optional<std::string> normalized(std::string_view text, const std::string& locale) {
  std::string key;
  for (const std::string& word : SearchMatcher::words(text, locale)) {
    if (!key.empty()) key.push_back(' ');
    key += word;
    // An overlong text gets no key instead of a cut one, which could equal another query's key.
    if (key.size() > kMaximumBytes) return std::nullopt;
  }
  if (key.empty()) return std::nullopt;
  return key;
}

}  // namespace velkor::SearchChoiceQuery
