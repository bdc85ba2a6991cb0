#pragma once
// Space ids and the Space records read from the window server's layout.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "foundation/Uuid.h"

namespace velkor {

// Space ids are unsigned 64-bit; 0 is never a Space.
using SpaceIdSet = std::set<uint64_t>;
// Space type numbers as the window server reports them.
using SpaceTypeSet = std::set<int64_t>;

namespace SpaceType {
inline constexpr int64_t desktop = 0;
inline constexpr int64_t fullScreen = 4;
}  // namespace SpaceType

// Desktops only: what a window can be moved to, what window groups remember.
inline SpaceTypeSet desktopSpaceTypes() { return {SpaceType::desktop}; }
// Every Space the user can switch to.
inline SpaceTypeSet switchableSpaceTypes() { return {SpaceType::desktop, SpaceType::fullScreen}; }

// The Spaces of one display of the allowed types, in the window server's order.
struct DesktopSpaces {
  std::string display;           // never empty
  std::vector<uint64_t> spaces;  // may be empty
  friend bool operator==(const DesktopSpaces&, const DesktopSpaces&) = default;
};

// A desktop as window groups remember it.
struct WorkspaceSpaceDescriptor {
  uint64_t id = 0;  // never 0
  Uuid uuid;
  std::string display;
  friend bool operator==(const WorkspaceSpaceDescriptor&, const WorkspaceSpaceDescriptor&) = default;
};

}  // namespace velkor
