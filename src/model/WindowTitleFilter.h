#pragma once
// Cleaning of the user's window-title patterns before the title filters use them.
#include <string>
#include <vector>

namespace velkor::WindowTitleFilter {

// Trimmed entries, without empty ones and ones over 256 UTF-8 bytes; at most
// the first 100 that remain, in the given order.
std::vector<std::string> patterns(const std::vector<std::string>& entries);

}  // namespace velkor::WindowTitleFilter
