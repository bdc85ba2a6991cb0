#pragma once
// Tells, for a batch of window-server windows, whether each lies on a Space
// that is shown right now.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "spaces/DesktopSpaces.h"

namespace velkor {

// The shown Spaces, or none when unreadable.
using CurrentSpacesFunction = std::function<std::optional<SpaceIdSet>()>;
// The Spaces of one window number, or none when unknown.
using WindowSpacesFunction = std::function<std::optional<SpaceIdSet>(uint32_t)>;
// The Spaces of each of a batch of window numbers, read together; the unknown
// ones left out.
using EachWindowSpacesFunction = std::function<std::map<uint32_t, SpaceIdSet>(const std::vector<uint32_t>&)>;

namespace ActiveSpaceMembership {

// Window number -> on a shown Space. Windows whose Spaces are unknown are left
// out (a missing entry means unknown, never "elsewhere"). Empty when the shown
// Spaces are unreadable or changed while the batch was read.
std::map<uint32_t, bool> resolve(const std::vector<uint32_t>& windowIDs, const CurrentSpacesFunction& current,
                                 const WindowSpacesFunction& lookup);
// The same with the windows' Spaces read in one batch.
std::map<uint32_t, bool> resolve(const std::vector<uint32_t>& windowIDs, const CurrentSpacesFunction& current,
                                 const EachWindowSpacesFunction& lookup);

}  // namespace ActiveSpaceMembership
}  // namespace velkor
