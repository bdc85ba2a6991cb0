#pragma once
// A browser instance's generation: its process's start, as the bridge writes
// it and every check of a tab's browser compares it.
#include <string>

#include "model/ProcessIdentity.h"

namespace velkor {

// Start seconds ":" start microseconds, both decimal.
inline std::string generationOf(const ProcessIdentity& identity) {
  return std::to_string(identity.startSeconds) + ":" + std::to_string(identity.startMicroseconds);
}

}  // namespace velkor
