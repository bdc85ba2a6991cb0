#pragma once
// The sidebar's control loop beside the switcher controller: the mode from the
// settings and the "sidebar" feature, the 0.2 s tick (hide deadline, refresh
// every 2.0 s while visible), showing and hiding the panel, the window list's
// refreshes and publications under a generation, the thumbnail passes and the
// row actions. Main thread only; the list and the captures are read on the
// pools.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/SwitcherNeighbours.h"
#include "foundation/Executors.h"
#include "foundation/TimerId.h"
#include "model/WindowAction.h"
#include "model/WindowItem.h"
#include "platform/Screens.h"
#include "previews/PreviewIdentity.h"
#include "sidebar/SidebarController.h"
#include "sidebar/SidebarInteraction.h"
#include "sidebar/SidebarWindowList.h"

namespace velkor {

class SpacesSource;
class Switcher;
class WindowPreviews;

struct SidebarPlatform {
  Accessibility& accessibility;
  Workspace& workspace;
  const KernelProcessInfo& kernel;
  const WindowServer& windowServer;
  const Screens& screens;
  std::shared_ptr<const SpacesSource> spaces;
  int32_t ownPID = 0;
};

// What the sidebar reaches in the rest of the program; each may be empty.
struct SidebarPeers {
  std::function<std::optional<Screen>()> switcherScreen;
  // The last frontmost application other than this one.
  std::function<RunningApplicationRef()> frontApp;
  std::function<std::vector<RunningApplicationRef>(const std::vector<RunningApplicationRef>&,
                                                   const RunningApplicationRef& front, const std::string& sortOrder)>
      orderApplications;
  std::function<std::map<int32_t, std::vector<RememberedWindow>>()> rememberedWindows;
  std::function<std::vector<RecentWindowEntry>()> recentWindows;
  // The activation controller, the close and the window actions.
  std::function<void(const WindowItem&)> activate;
  std::function<void(const WindowItem&)> close;
  std::function<void(WindowAction action, const WindowItem&)> windowAction;
  std::function<void()> beep;
  std::function<void(const std::string&)> log;
  // Runs first on every tick while the mode is not disabled (the program
  // looks at the pointer there when its moves are not all reported).
  std::function<void()> beforeTick;
  // Live thumbnails and remembered previews; none shows icons only.
  std::shared_ptr<WindowPreviews> previews;
};

class Sidebar : public SwitcherSidebar, public std::enable_shared_from_this<Sidebar> {
  struct Passkey {};

 public:
  static constexpr double tickInterval = 0.2;
  static constexpr double refreshInterval = 2.0;
  static constexpr size_t captureBatch = 4;
  static constexpr size_t previewCacheLimit = 64;

  static std::shared_ptr<Sidebar> create(SidebarPlatform platform, SidebarPeers peers, Executors executors,
                                         SidebarSurfaceFactory surfaces);
  Sidebar(Passkey, SidebarPlatform platform, SidebarPeers peers, Executors executors, SidebarSurfaceFactory surfaces);
  ~Sidebar() override;

  void attach(std::weak_ptr<Switcher> switcher) { switcher_ = std::move(switcher); }
  // Filled in once the peers exist; main thread.
  SidebarPeers& peers() { return peers_; }

  // SwitcherSidebar
  bool panelVisible() const override;
  void refreshAppearance() override;
  void screenParametersChanged() override;

  // Configuration and presentation.
  void configureSidebar();
  void sidebarTick();
  void syncSidebarAppFilters();
  void syncSidebarVisibility();
  std::optional<Screen> sidebarTargetScreen(const Point& pointer) const;
  double sidebarPreferredWidth() const;
  void showSidebar();
  void drainSidebarRefresh();
  void resetSidebarRows();
  void refreshSidebarSettings() {}
  // A plugin switch of "hotkeys" (accessory applications) or the accessory setting.
  void renewGeneration();
  void frontApplicationChanged();

  // Pointer and clicks, from the input handling.
  SidebarMode mode() const { return interaction.mode; }
  bool atEdge(const Point& pointer, const Screen& screen) const;
  void pointerChanged(bool atEdge, bool insideSidebar, double time);
  void clickOutside();

  // The list.
  void refreshSidebar();
  std::string sidebarSortOrder() const;
  void reorderSidebarRows();
  void updateSidebarSnapshots(std::vector<SidebarWindowSnapshot> rows, std::map<std::string, WindowItem> handles,
                              uint64_t generation, int unknownCount);

  // Row actions.
  void activateSidebarWindow(const std::string& id);
  void closeSidebarWindow(const std::string& id);
  void performSidebarWindowAction(const std::string& id, WindowAction action);

  SidebarController& controller() { return *controller_; }
  const SidebarController& controller() const { return *controller_; }

  SidebarInteraction interaction;
  std::map<std::string, WindowItem> sidebarHandles;
  uint64_t sidebarGeneration = 0;
  bool sidebarRefreshInProgress = false;
  bool sidebarRefreshPending = false;
  bool sidebarCaptureInProgress = false;
  bool sidebarPresentationPending = false;
  double sidebarLastRefresh = 0;
  std::set<std::string> sidebarExcludedBundleIDs;
  std::set<std::string> sidebarExcludedWindowTitles;
  size_t sidebarPreviewCursor = 0;
  struct CachedPreview {
    RunningApplicationRef app;
    std::optional<ProcessIdentity> identity;
    PreviewImage image;
  };
  std::unordered_map<PreviewIdentity, CachedPreview, PreviewIdentityHash> sidebarPreviewCache;

  // Inspection for tests and benchmarks.
  bool timerRunning() const { return timer_.has_value(); }
  int refreshesStarted() const { return refreshesStarted_; }
  int publications() const { return publications_; }
  // The window titles of each capture batch, in order.
  const std::vector<std::vector<std::string>>& captureBatches() const { return captureBatches_; }

 private:
  struct CapturePass;
  struct PartialListings;
  bool onMainThread(const char* operation) const;
  bool featureOn(const std::string& id) const;
  std::optional<std::string> setting(const char* key) const;
  bool flag(const char* key) const;
  SidebarWindowFilter filter() const;
  bool allDisplays() const;
  std::optional<Screen> referenceScreen() const;
  std::optional<Rect> topLeftFrame(const Screen& screen) const;
  bool processCurrent(const WindowItem& item) const;
  bool admitted(const std::string& id, WindowItem& item) const;
  bool listsWindowOf(const std::string& id, const WindowItem& item) const;
  void dismissEdgeHover();
  // The rows' ids in the order to show: by application as the sort order
  // ranks them, by title within one when so set, else as read.
  std::vector<std::string> rowOrder(const std::vector<std::string>& source) const;
  SidebarController::Order orderOfRows() const;
  void refreshLater(uint64_t generation);
  void partialPublication(uint64_t generation, std::optional<std::string> displayID,
                          const std::shared_ptr<PartialListings>& partials);
  void finalPublication(uint64_t generation, SidebarList list, std::optional<std::string> displayID);
  std::vector<SidebarWindowSnapshot> decorated(const std::vector<SidebarWindowSnapshot>& rows,
                                               const std::map<std::string, WindowItem>& handles) const;
  bool thumbnailsAllowed() const;
  bool passCurrent(const CapturePass& pass) const;
  void captureNext(const std::shared_ptr<CapturePass>& pass);
  void endPass();
  void stopTimer();

  SidebarPlatform platform_;
  SidebarPeers peers_;
  Executors executors_;
  std::weak_ptr<Switcher> switcher_;
  std::shared_ptr<SidebarListDesktop> listDesktop_;
  std::unique_ptr<SidebarController> controller_;
  std::optional<TimerId> timer_;
  int refreshesStarted_ = 0;
  int publications_ = 0;
  std::vector<std::vector<std::string>> captureBatches_;
};

}  // namespace velkor
