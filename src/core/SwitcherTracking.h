#pragma once
// The three between-session trackers, made and wired together for the
// controller that owns them.
#include <memory>

#include "core/ApplicationRecency.h"
#include "core/FocusedWindowTracker.h"
#include "core/SwitcherTrackingHost.h"
#include "core/WindowCache.h"

namespace velkor {

struct SwitcherTracking {
  std::shared_ptr<WindowCache> cache;
  std::shared_ptr<FocusedWindowTracker> focus;
  std::shared_ptr<ApplicationRecency> recency;

  static SwitcherTracking create(const SwitcherTrackingServices& services, SwitcherTrackingHost& host);
};

}  // namespace velkor
