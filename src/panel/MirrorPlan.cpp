#include "panel/MirrorPlan.h"

#include <algorithm>

#include "panel/DisplayChoice.h"

namespace velkor {

MirrorPlan planMirrors(const std::vector<Screen>& screens, const std::string& primaryID,
                       const std::vector<std::string>& existing) {
  MirrorPlan plan;
  for (const auto& s : screens) {
    auto id = DisplayChoice::displayID(s);
    if (!id.empty() && id != primaryID) plan.others.push_back(s);
  }
  for (const auto& key : existing) {
    bool kept = std::any_of(plan.others.begin(), plan.others.end(),
                            [&](const Screen& s) { return DisplayChoice::displayID(s) == key; });
    if (!kept) plan.toRemove.push_back(key);
  }
  return plan;
}

}  // namespace velkor
