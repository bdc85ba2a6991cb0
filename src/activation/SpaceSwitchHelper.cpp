/*
 * Shows a desktop with one switch request, refusing when no source can switch.
 */
#include "activation/SpaceSwitchHelper.h"

namespace velkor {

bool SpaceSwitchHelper::open(const RunningApplicationRef&, uint64_t space) {
  if (!spaces_ || !spaces_->switchSpaceAvailable()) return false;
  return spaces_->switchToSpace(space);
}

}  // namespace velkor
