/*
 * The recency tracker is created from the other two, so both of them must exist before it and be
 * the very ones returned.
 */
#include "core/SwitcherTracking.h"

namespace velkor {

SwitcherTracking SwitcherTracking::create(const SwitcherTrackingServices& services, SwitcherTrackingHost& host) {
  SwitcherTracking tracking;
  tracking.cache = WindowCache::create(services, host);
  tracking.focus = FocusedWindowTracker::create(services, host);
  tracking.recency = ApplicationRecency::create(services, host, tracking.focus, tracking.cache);
  return tracking;
}

}  // namespace velkor
