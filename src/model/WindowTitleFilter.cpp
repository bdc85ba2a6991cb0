/*
 * Trims the user's title patterns and keeps the usable ones within fixed limits.
 */
#include "model/WindowTitleFilter.h"

#include "foundation/Text.h"

namespace velkor::WindowTitleFilter {
namespace {

constexpr size_t maximumPatternBytes = 256;
constexpr size_t maximumPatterns = 100;

}  // namespace

std::vector<std::string> patterns(const std::vector<std::string>& entries) {
  std::vector<std::string> kept;
  for (const auto& entry : entries) {
    if (kept.size() == maximumPatterns) break;
    auto pattern = Text::trimmedWhitespaceAndNewlines(entry);
    // Length is measured after trimming. A skipped entry takes none of the 100 places, because
    // only kept ones are counted.
    if (pattern.empty() || pattern.size() > maximumPatternBytes) continue;
    kept.push_back(std::move(pattern));
  }
  return kept;
}

}  // namespace velkor::WindowTitleFilter
