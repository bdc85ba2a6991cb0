#pragma once
// Which displays get a mirror panel in an "__all__" session.
#include <string>
#include <vector>

#include "platform/Screens.h"

namespace velkor {

struct MirrorPlan {
  std::vector<Screen> others;         // in the order the screens are listed
  std::vector<std::string> toRemove;  // existing mirrors whose display is not among `others`
};

// `primaryID` is the main panel's display; `existing` the identifiers of the
// current mirrors. Displays without a number get no mirror.
MirrorPlan planMirrors(const std::vector<Screen>& screens, const std::string& primaryID,
                       const std::vector<std::string>& existing);

}  // namespace velkor
