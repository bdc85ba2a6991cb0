/*
 * Walks one snapshot once to map window numbers to owners, then answers ownership queries from
 * what it collected.
 */
#include "spaces/WindowServerIdentityIndex.h"

#include "spaces/RectValidity.h"

namespace velkor {

WindowServerIdentityIndex::WindowServerIdentityIndex(const std::vector<ScreenWindowSnapshot>& snapshot,
                                                     bool captureVisibleFrames) {
  for (const auto& entry : snapshot) {
    if (!entry.windowID) continue;
    uint32_t number = *entry.windowID;
    if (owners.count(number)) {
      duplicates.insert(number);
    } else {
      owners.emplace(number, entry.pid);
    }
    // For a number listed twice the last valid frame wins, though the first owner stays.
    if (captureVisibleFrames && entry.onScreen.value_or(false) && entry.frame && isValidRect(*entry.frame))
      visibleFrames[number] = *entry.frame;
  }
}

bool WindowServerIdentityIndex::isUniquelyOwned(uint32_t windowID, int32_t pid) const {
  auto it = owners.find(windowID);
  // A repeated number fails even when both entries carry the same pid.
  return it != owners.end() && !duplicates.count(windowID) && it->second == pid;
}

}  // namespace velkor
