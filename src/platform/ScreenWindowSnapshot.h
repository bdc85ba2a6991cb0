#pragma once
// One window as the window server lists it (or an Accessibility window dressed
// in the same form so the matcher can pair the two by frame).
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Geometry.h"

namespace velkor {

struct ScreenWindowSnapshot {
  int32_t pid = 0;                   // owning process; 1 or more in a server snapshot
  std::optional<Rect> frame;         // bounds in the window server's global coordinates
  std::optional<bool> onScreen;      // absent when the entry does not say
  std::optional<uint32_t> windowID;  // absent when the entry has no number
  std::optional<std::string> title;  // absent when the entry carries no name

  friend bool operator==(const ScreenWindowSnapshot&, const ScreenWindowSnapshot&) = default;
};

}  // namespace velkor
