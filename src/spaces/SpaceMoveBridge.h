#pragma once
// Asks the window server to move one window to another Space. True says only
// that the request was accepted; whether the window moved is found out by
// reading its Spaces again (SpaceMovePlanner::confirmed). Any thread.
#include <cstdint>
#include <memory>

#include "platform/SpacesSource.h"

namespace velkor {

class SpaceMoveBridge {
 public:
  explicit SpaceMoveBridge(std::shared_ptr<SpacesSource> source) : source_(std::move(source)) {}

  // False for window 0 or Space 0 (without asking), when the source has no
  // move function, or when it refused the request.
  bool request(uint32_t windowID, uint64_t destination) const;

 private:
  std::shared_ptr<SpacesSource> source_;
};

}  // namespace velkor
