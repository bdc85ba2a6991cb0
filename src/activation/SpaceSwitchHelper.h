#pragma once
// The desktop-switch form of the cold activation's helper: where the Spaces
// source can switch desktops itself (EWMH desktops, the simulated desktop),
// no window of ours is needed to pull the target desktop forward, so opening
// is one switch request and closing has nothing to take down.
#include <cstdint>
#include <memory>

#include "activation/ColdSpaceActivation.h"
#include "platform/SpacesSource.h"

namespace velkor {

class SpaceSwitchHelper final : public ColdSpaceHelper {
 public:
  explicit SpaceSwitchHelper(std::shared_ptr<SpacesSource> spaces) : spaces_(std::move(spaces)) {}

  // False when the source can't switch or refuses the Space.
  bool open(const RunningApplicationRef& app, uint64_t space) override;
  void close() override {}

 private:
  std::shared_ptr<SpacesSource> spaces_;
};

}  // namespace velkor
