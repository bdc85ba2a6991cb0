#include "app/TrackpadWiring.h"

#include <filesystem>

namespace velkor {

TrackpadHelperCommand bundledTrackpadHelper() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return {error ? std::string("VelkorTrackpadHelper") : (exe.parent_path() / "VelkorTrackpadHelper").string(), {}};
}

std::shared_ptr<TrackpadGestures> attachTrackpadGestures(const std::shared_ptr<Switcher>& switcher,
                                                         Workspace& workspace, SwitcherNeighbours neighbours,
                                                         Executors executors, TrackpadHelperCommand helper) {
  auto gestures = TrackpadGestures::create(switcher, workspace, neighbours, std::move(executors), std::move(helper));
  gestures->observeTrackpadSleep();
  gestures->configureTrackpadInput();
  return gestures;
}

}  // namespace velkor
