#pragma once
// Which process owns a window-server number, and whether the number is unique in
// one snapshot.
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/ScreenWindowSnapshot.h"

namespace velkor {

struct WindowServerIdentityIndex {
  std::unordered_map<uint32_t, int32_t> owners;      // the owner seen first
  std::unordered_set<uint32_t> duplicates;           // numbers listed more than once
  std::unordered_map<uint32_t, Rect> visibleFrames;  // on-screen valid frames, when asked for

  WindowServerIdentityIndex() = default;
  WindowServerIdentityIndex(const std::vector<ScreenWindowSnapshot>& snapshot, bool captureVisibleFrames);

  bool isUniquelyOwned(uint32_t windowID, int32_t pid) const;
  bool isEmpty() const { return owners.empty(); }
};

}  // namespace velkor
