#pragma once
// Lexical path standardization: "." segments and repeated slashes dropped, ".."
// applied to the segment before it (never above the root). The file system is
// not consulted, so links are kept as they are.
#include <string>
#include <string_view>

namespace velkor {

std::string standardizedPath(std::string_view path);

}  // namespace velkor
