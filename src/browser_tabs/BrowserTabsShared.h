#pragma once
// What the BrowserTabs files share: bundle identifiers compared without case.
// Nothing else includes this.
#include <cctype>
#include <string>

namespace velkor {
namespace {

inline std::string lowered(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

}  // namespace velkor
