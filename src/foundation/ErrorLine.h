#pragma once

#include <string>

namespace velkor {

// One whole line on standard error in a single write, so that lines of
// concurrent writers never interleave.
void writeErrorLine(const std::string& line);

}  // namespace velkor
