#include "spaces/SpaceMoveBridge.h"

namespace velkor {

bool SpaceMoveBridge::request(uint32_t windowID, uint64_t destination) const {
  if (windowID == 0 || destination == 0 || !source_ || !source_->moveWindowsAvailable()) return false;
  const uint32_t windows[] = {windowID};
  return source_->moveWindowsToSpace(windows, destination);
}

}  // namespace velkor
