#pragma once
// What the BrowserTabs files share: a process start as the bridge writes it,
// and bundle identifiers compared without case. Nothing else includes this.
#include <cctype>
#include <string>

#include "model/ProcessIdentity.h"

namespace velkor {
namespace {

inline std::string generationOf(const ProcessIdentity& identity) {
  return std::to_string(identity.startSeconds) + ":" + std::to_string(identity.startMicroseconds);
}

inline std::string lowered(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

}  // namespace velkor
