#pragma once
// The real between-session trackers (application recency, the focused-window
// observer, the window cache) behind the controller's tracking port. The
// adapter is also the trackers' host: it answers for the controller, which it
// holds weakly, so it must be attached to the controller it serves. Create it
// before the controller and destroy it after (the controller's destructor still
// calls the port). Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/SwitcherTracking.h"
#include "core/SwitcherTrackingHost.h"
#include "core/SwitcherTrackingPort.h"
#include "settings/PluginSettingsSource.h"
#include "settings/SwitcherSessionState.h"
#include "settings/SwitcherSettings.h"

namespace velkor {

class Switcher;
struct SwitcherPlatform;

// The sidebar's side of the tracking host; the sidebar area plugs in here.
// Unset hooks mean a disabled sidebar.
struct SwitcherSidebarTracking {
  std::function<bool()> enabled;
  std::function<void()> reorderRows;
  std::function<void()> resetLastRefresh;
  std::function<void()> frontAppChanged;
};

class SwitcherTrackingAdapter final : public SwitcherTrackingPort, public SwitcherTrackingHost {
 public:
  // Every reference must outlive the adapter and the background jobs of its
  // trackers (in the application they live for the whole process).
  SwitcherTrackingAdapter(const SwitcherPlatform& platform, Executors executors, Preferences& preferences,
                          const PluginSettingsSource& plugins);
  ~SwitcherTrackingAdapter() override;
  SwitcherTrackingAdapter(const SwitcherTrackingAdapter&) = delete;
  SwitcherTrackingAdapter& operator=(const SwitcherTrackingAdapter&) = delete;

  // The controller this adapter answers for. Until then, and once it is gone,
  // no session is open and Accessibility counts as untrusted (nothing is read).
  void attach(std::weak_ptr<Switcher> switcher);
  void setSidebar(SwitcherSidebarTracking sidebar) { sidebar_ = std::move(sidebar); }
  const SwitcherTracking& trackers() const { return tracking_; }

  // SwitcherTrackingPort
  void rememberSidebarFrontApp(const RunningApplicationRef& app) override;
  void recordRecentActivation(const RecentApplicationKey& key) override;
  void scheduleWindowCacheWarm(const RunningApplicationRef& app) override;
  void fillWindowCache() override;
  void observeFocusedWindows(const RunningApplicationRef& app) override;
  void observeWorkspace(std::function<void()> onActiveSpaceChange) override;
  void stopObserving() override;
  void warmWindowCache(const RunningApplicationRef& app) override;
  void warmNextBackgroundApp() override;
  std::vector<RecentApplicationKey> recent() const override;
  std::vector<RecentWindowEntry> recentWindows() const override;
  std::map<int32_t, std::vector<RememberedWindow>> rememberedWindows() const override;
  void rememberWindowBatch(const std::map<int32_t, std::vector<RememberedWindow>>& batches) override;
  void clearRememberedWindows() override;
  void replaceRememberedWindows(const std::map<int32_t, std::vector<RememberedWindow>>& batches) override;
  void noteWindowsReadAt(std::optional<uint64_t> changeCount) override;

  // SwitcherTrackingHost
  bool active() const override;
  Uuid sessionID() const override;
  bool accessibilityTrusted() override;
  bool sidebarEnabled() const override;
  void reorderSidebarRows() override;
  void resetSidebarLastRefresh() override;
  void sidebarFrontAppChanged() override;

 private:
  // The session as the trackers' settings see it: the controller's, or none.
  class SessionView : public SwitcherSessionState {
   public:
    explicit SessionView(const SwitcherTrackingAdapter& owner) : owner_(owner) {}
    bool active() const override;
    std::optional<SwitcherProfile> sessionProfile() const override;
    std::optional<std::string> sessionLayoutOverride() const override;
    std::vector<std::string> sessionExcludedWindowTitles() const override;

   private:
    const SwitcherTrackingAdapter& owner_;
  };

  Workspace& workspace_;
  SessionView sessionView_;
  // The trackers' own settings over the same preferences: they may still run a
  // main-loop task after the controller (and its settings) are gone.
  SwitcherSettings settings_;
  std::weak_ptr<Switcher> switcher_;
  SwitcherSidebarTracking sidebar_;
  SwitcherTracking tracking_;
  bool terminationsObserved_ = false;
};

}  // namespace velkor
