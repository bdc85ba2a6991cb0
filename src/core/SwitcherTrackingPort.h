#pragma once
// The between-session trackers as the controller sees them: application
// recency, the focused-window history and the window cache, with the start
// sequence's hooks. The trackers themselves live in their own components; an
// adapter over them plugs in here. Main thread only.
#include <cstdint>
#include <optional>
#include <functional>
#include <map>
#include <vector>

#include "model/RecentApplicationKey.h"
#include "model/RecentWindowEntry.h"
#include "model/RememberedWindow.h"
#include "platform/RunningApplication.h"

namespace velkor {

class SwitcherTrackingPort {
 public:
  virtual ~SwitcherTrackingPort() = default;

  // Start sequence, for the frontmost application.
  virtual void rememberSidebarFrontApp(const RunningApplicationRef&) {}
  virtual void recordRecentActivation(const RecentApplicationKey&) {}
  virtual void scheduleWindowCacheWarm(const RunningApplicationRef&) {}
  // Start sequence, for every running application.
  virtual void fillWindowCache() {}
  virtual void observeFocusedWindows(const RunningApplicationRef&) {}
  // Observer registration (activation, active Space, termination). The Space
  // observer calls `onActiveSpaceChange` on the main thread.
  virtual void observeWorkspace(std::function<void()> /*onActiveSpaceChange*/) {}
  virtual void stopObserving() {}
  // Timers.
  virtual void warmWindowCache(const RunningApplicationRef&) {}
  virtual void warmNextBackgroundApp() {}

  // State the sessions read.
  virtual std::vector<RecentApplicationKey> recent() const = 0;
  virtual std::vector<RecentWindowEntry> recentWindows() const = 0;
  virtual std::map<int32_t, std::vector<RememberedWindow>> rememberedWindows() const = 0;
  virtual void rememberWindowBatch(const std::map<int32_t, std::vector<RememberedWindow>>& batches) = 0;
  virtual void clearRememberedWindows() = 0;
  // What the cache holds afterwards: just the batches it accepts.
  virtual void replaceRememberedWindows(const std::map<int32_t, std::vector<RememberedWindow>>& batches) {
    clearRememberedWindows();
    rememberWindowBatch(batches);
  }
  // The cache was just filled from a list read after the window server's
  // change count was `changeCount`.
  virtual void noteWindowsReadAt(std::optional<uint64_t> /*changeCount*/) {}
};

// Keeps the three lists in memory and merges batches without the cache's
// bounds; serves until the real trackers are plugged in, and in tests.
class StandInTracking : public SwitcherTrackingPort {
 public:
  std::vector<RecentApplicationKey> recent() const override { return recentApplications; }
  std::vector<RecentWindowEntry> recentWindows() const override { return windows; }
  std::map<int32_t, std::vector<RememberedWindow>> rememberedWindows() const override { return cache; }
  void rememberWindowBatch(const std::map<int32_t, std::vector<RememberedWindow>>& batches) override {
    for (const auto& [pid, list] : batches) cache[pid] = list;
  }
  void clearRememberedWindows() override { cache.clear(); }
  void recordRecentActivation(const RecentApplicationKey& key) override {
    std::erase(recentApplications, key);
    recentApplications.insert(recentApplications.begin(), key);
  }

  std::vector<RecentApplicationKey> recentApplications;
  std::vector<RecentWindowEntry> windows;
  std::map<int32_t, std::vector<RememberedWindow>> cache;
};

}  // namespace velkor
