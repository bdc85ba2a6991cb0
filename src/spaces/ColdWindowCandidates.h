#pragma once
// Finds, for one application, the windows the window server knows but the
// Accessibility interface did not deliver, keeping only those that certainly
// live on exactly one other Space the user can switch to.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "spaces/ActiveSpaceMembership.h"
#include "spaces/ColdWindowCandidate.h"
#include "platform/ScreenWindowSnapshot.h"

namespace velkor::ColdWindowCandidates {

inline constexpr size_t maximumCandidates = 50;

// Whether any window of the snapshot could become a candidate (the checks
// that need no request): when none can, discover() finds nothing without
// asking the window server anything.
bool mayHaveCandidates(int32_t pid, const std::optional<std::vector<ScreenWindowSnapshot>>& server,
                       const std::set<uint32_t>& known);

// In snapshot order, at most 50. `known`: this application's windows already
// shown as rows. `switchableSpaces`: every desktop and full-screen Space.
// Empty when the shown Spaces are unreadable or change during the walk.
std::vector<ColdWindowCandidate> discover(int32_t pid, const std::optional<std::vector<ScreenWindowSnapshot>>& server,
                                          const std::set<uint32_t>& known, const SpaceIdSet& switchableSpaces,
                                          const CurrentSpacesFunction& current, const WindowSpacesFunction& membership);

}  // namespace velkor::ColdWindowCandidates
