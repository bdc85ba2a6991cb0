#pragma once
// Trackpad swipes in the program: the gestures beside the controller, with
// the helper program from the program's own folder, sleep and wake observed
// and the settings applied once; later profile rebuilds apply them again.
#include <memory>

#include "core/Switcher.h"
#include "gestures/TrackpadGestures.h"

namespace velkor {

// VelkorTrackpadHelper next to this program, without arguments.
TrackpadHelperCommand bundledTrackpadHelper();

std::shared_ptr<TrackpadGestures> attachTrackpadGestures(const std::shared_ptr<Switcher>& switcher,
                                                         Workspace& workspace, SwitcherNeighbours neighbours,
                                                         Executors executors, TrackpadHelperCommand helper);

}  // namespace velkor
