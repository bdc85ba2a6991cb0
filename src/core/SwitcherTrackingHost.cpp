/*
 * Two stateless tests by which the trackers leave applications out, one on activation policy and
 * one on the bundle identifier.
 */
#include "core/SwitcherTrackingHost.h"

#include <algorithm>

namespace velkor::TrackedApplication {

bool passesPolicyFilter(const RunningApplication& app, bool includeAccessoryApps) {
  switch (app.activationPolicy()) {
    case ActivationPolicy::regular: return true;
    case ActivationPolicy::accessory: return includeAccessoryApps;
    case ActivationPolicy::prohibited: return false;
  }
  // Reached only by a value outside the three named policies, which is then refused like a
  // prohibited one.
  return false;
}

bool isExcluded(const RunningApplication& app, const std::vector<std::string>& excludedBundleIDs) {
  std::string bundle = app.bundleIdentifier().value_or("");
  return std::find(excludedBundleIDs.begin(), excludedBundleIDs.end(), bundle) != excludedBundleIDs.end();
}

}  // namespace velkor::TrackedApplication
