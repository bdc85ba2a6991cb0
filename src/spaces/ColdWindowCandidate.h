#pragma once
// A window that lives on a Space no display shows, known only to the window server.
#include <cstdint>
#include <string>

#include "foundation/Geometry.h"

namespace velkor {

struct ColdWindowCandidate {
  uint32_t id = 0;       // window-server number; never 0
  std::string title;     // already trimmed; never empty
  Rect frame;            // window-server bounds; always a valid rectangle
  uint64_t desktop = 0;  // the one Space the window lives on

  friend bool operator==(const ColdWindowCandidate&, const ColdWindowCandidate&) = default;
};

}  // namespace velkor
