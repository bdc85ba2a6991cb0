#include "sidebar/Sidebar.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <mutex>
#include <unordered_set>

#include "core/Switcher.h"
#include "foundation/Text.h"
#include "model/AccessibleWindowReaders.h"
#include "model/ProcessIdentityResolver.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "model/SessionWindowFilter.h"
#include "previews/PreviewMatcher.h"
#include "previews/WindowPreviews.h"
#include "settings/FeatureIds.h"
#include "spaces/SpaceMembershipReader.h"

namespace velkor {
namespace {

bool qualifiesByPolicy(const RunningApplication& app, bool includeAccessory) {
  const ActivationPolicy policy = app.activationPolicy();
  return policy == ActivationPolicy::regular || (policy == ActivationPolicy::accessory && includeAccessory);
}

}  // namespace

struct Sidebar::CapturePass {
  std::vector<std::pair<std::string, WindowItem>> batch;
  uint64_t generation = 0;
  std::map<std::string, WindowItem> handles;
  std::vector<SidebarWindowSnapshot> rows;
  int unknownCount = 0;
  std::vector<PreviewCaptureWindow> windows;
  size_t next = 0;
};

// The applications' listings of one refresh as they come in. The readers hand
// theirs over and post one publication while none waits, so a turn of the
// loop publishes every listing that came in before it once, not each alone.
// A publication that runs once the whole list is posted behind it publishes
// nothing: the whole list comes on the loop's next turns.
struct Sidebar::PartialListings {
  std::mutex lock;
  std::map<size_t, SidebarList> arrived;  // under the lock
  bool publicationPosted = false;         // under the lock
  bool completePosted = false;            // under the lock
  std::map<size_t, SidebarList> shown;    // main thread only
};

std::shared_ptr<Sidebar> Sidebar::create(SidebarPlatform platform, SidebarPeers peers, Executors executors,
                                         SidebarSurfaceFactory surfaces) {
  return std::make_shared<Sidebar>(Passkey{}, std::move(platform), std::move(peers), std::move(executors),
                                   std::move(surfaces));
}

Sidebar::Sidebar(Passkey, SidebarPlatform platform, SidebarPeers peers, Executors executors,
                 SidebarSurfaceFactory surfaces)
    : platform_(std::move(platform)), peers_(std::move(peers)), executors_(std::move(executors)) {
  listDesktop_ = std::make_shared<SidebarListDesktop>(
      SidebarListDesktop{platform_.accessibility, platform_.workspace, platform_.kernel, platform_.windowServer,
                         platform_.spaces ? SpaceMembershipReader::create(platform_.spaces) : std::nullopt});
  MainLoop* main = &executors_.main;
  // The panel's callbacks reach this object only while it lives: the panel is its own.
  controller_ = std::make_unique<SidebarController>(
      platform_.screens, std::move(surfaces), [main](std::function<void()> work) { main->post(std::move(work)); },
      [this](const std::string& id) { activateSidebarWindow(id); });
  controller_->onClose = [this](const std::string& id) { closeSidebarWindow(id); };
  controller_->onAction = [this](const std::string& id, WindowAction action) {
    performSidebarWindowAction(id, action);
  };
  controller_->onContextMenuClosed = [this] {
    if (sidebarPresentationPending) {
      sidebarPresentationPending = false;
      showSidebar();
    }
    drainSidebarRefresh();
  };
}

Sidebar::~Sidebar() { stopTimer(); }

void Sidebar::stopTimer() {
  if (timer_) executors_.main.cancel(*timer_);
  timer_.reset();
}

bool Sidebar::onMainThread(const char* operation) const {
  if (executors_.main.isMainThread()) return true;
  // Release builds log and skip the change rather than stop the program.
  if (peers_.log) peers_.log(std::string("Swivane: the sidebar's ") + operation + " ran off the main thread; skipped");
  assert(false && "sidebar panel changes belong to the main thread");
  return false;
}

bool Sidebar::featureOn(const std::string& id) const {
  auto s = switcher_.lock();
  return s && s->settings().featureEnabled(id);
}

std::optional<std::string> Sidebar::setting(const char* key) const {
  auto s = switcher_.lock();
  return s ? s->settings().stringValue(key) : std::nullopt;
}

bool Sidebar::flag(const char* key) const {
  auto s = switcher_.lock();
  return s && s->settings().boolValue(key);
}

SidebarWindowFilter Sidebar::filter() const {
  auto raw = setting("sidebarWindowFilter");
  if (!raw) return SidebarWindowFilter::all;
  return sidebarWindowFilter(*raw).value_or(SidebarWindowFilter::all);
}

bool Sidebar::allDisplays() const {
  return interaction.mode == SidebarMode::always && setting("displayID") == std::optional<std::string>("__all__");
}

bool Sidebar::panelVisible() const { return controller_->isVisible(); }

void Sidebar::refreshAppearance() {
  if (panelVisible()) showSidebar();
}

void Sidebar::screenParametersChanged() {
  if (!panelVisible()) return;
  if (interaction.mode == SidebarMode::always && setting("displayID") == std::optional<std::string>("__all__") &&
      filter() == SidebarWindowFilter::currentDisplay) {
    resetSidebarRows();
    showSidebar();
    refreshSidebar();
  } else {
    showSidebar();
  }
}

// --- Configuration

void Sidebar::configureSidebar() {
  SidebarMode next = SidebarMode::disabled;
  if (featureOn(FeatureId::sidebar)) {
    auto text = setting("sidebarMode");
    if (text == std::optional<std::string>("always"))
      next = SidebarMode::always;
    else if (text == std::optional<std::string>("edgeHover"))
      next = SidebarMode::edgeHover;
  }
  if (next == interaction.mode) return;
  ++sidebarGeneration;
  stopTimer();
  interaction.changeMode(next);
  if (next == SidebarMode::disabled) {
    sidebarPresentationPending = false;
    controller_->hide();
    controller_->update({}, 0);
    sidebarHandles.clear();
    sidebarPreviewCache.clear();
    sidebarRefreshPending = false;
    return;
  }
  sidebarLastRefresh = 0;
  if (next == SidebarMode::always) {
    showSidebar();
    refreshSidebar();
  } else if (panelVisible()) {
    // The earlier mode's panels go with it, on every display: the new mode
    // starts hidden, and a pointer already at an edge shows its one panel.
    controller_->hide();
  }
  std::weak_ptr<Sidebar> weak = weak_from_this();
  timer_ = executors_.main.addTimer(tickInterval, true, false, [weak] {
    if (auto self = weak.lock()) self->sidebarTick();
  });
}

void Sidebar::sidebarTick() {
  if (interaction.mode == SidebarMode::disabled || controller_->contextMenuTracking()) return;
  if (peers_.beforeTick) peers_.beforeTick();
  syncSidebarAppFilters();
  const double now = executors_.main.clock().now();
  interaction.expire(now);
  syncSidebarVisibility();
  if (interaction.visible && now - sidebarLastRefresh >= refreshInterval) {
    sidebarLastRefresh = now;
    refreshSidebar();
  }
}

void Sidebar::syncSidebarAppFilters() {
  auto s = switcher_.lock();
  if (!s) return;
  const auto excluded = s->settings().appFilters().excluded;
  const auto titles = s->settings().excludedWindowTitles();
  std::set<std::string> apps(excluded.begin(), excluded.end());
  std::set<std::string> titleSet(titles.begin(), titles.end());
  if (apps == sidebarExcludedBundleIDs && titleSet == sidebarExcludedWindowTitles) return;
  sidebarExcludedBundleIDs = std::move(apps);
  sidebarExcludedWindowTitles = std::move(titleSet);
  resetSidebarRows();
}

void Sidebar::syncSidebarVisibility() {
  if (interaction.visible) {
    if (panelVisible()) return;
    showSidebar();
    refreshSidebar();
  } else if (panelVisible()) {
    if (!onMainThread("hide")) return;
    controller_->hide();
  }
}

std::optional<Screen> Sidebar::sidebarTargetScreen(const Point& pointer) const {
  auto fallback = [&]() -> std::optional<Screen> {
    if (peers_.switcherScreen)
      if (auto screen = peers_.switcherScreen()) return screen;
    // Without a switcher screen of its own: the pointer's, else the first.
    auto all = platform_.screens.screens();
    for (const auto& screen : all)
      if (screen.frame.contains(pointer)) return screen;
    return all.empty() ? std::nullopt : std::optional<Screen>(all.front());
  };
  if (interaction.mode != SidebarMode::edgeHover || setting("displayID") != std::optional<std::string>("__all__"))
    return fallback();
  for (const auto& screen : platform_.screens.screens())
    if (screen.frame.contains(pointer)) return screen;
  return fallback();
}

double Sidebar::sidebarPreferredWidth() const {
  auto width = setting("sidebarWidth");
  if (width == std::optional<std::string>("compact")) return 260;
  if (width == std::optional<std::string>("wide")) return 420;
  return 320;
}

void Sidebar::showSidebar() {
  if (!onMainThread("presentation")) return;
  if (controller_->contextMenuTracking()) {
    sidebarPresentationPending = true;
    return;
  }
  controller_->setLargePreviews(flag("sidebarPreviews") && flag("sidebarLargePreviews"));
  controller_->setPreferredWidth(sidebarPreferredWidth());
  const SidebarEdge edge =
      setting("sidebarEdge") == std::optional<std::string>("right") ? SidebarEdge::right : SidebarEdge::left;
  const auto target = sidebarTargetScreen(platform_.screens.pointerLocation());
  const bool all = allDisplays();
  const bool moved = (target && !controller_->isDisplayed(*target)) || all != controller_->showsAllDisplays();
  const bool display = filter() == SidebarWindowFilter::currentDisplay;
  const bool reset = moved && display;
  if (reset) resetSidebarRows();
  if (all)
    controller_->showOnAllDisplays(target, edge, display);
  else
    controller_->show(target, edge);
  if (reset) refreshSidebar();
}

void Sidebar::drainSidebarRefresh() {
  if (interaction.mode == SidebarMode::disabled) {
    sidebarRefreshPending = false;
    return;
  }
  if (sidebarRefreshPending && !sidebarRefreshInProgress && !sidebarCaptureInProgress &&
      !controller_->contextMenuTracking()) {
    sidebarRefreshPending = false;
    refreshSidebar();
  }
}

void Sidebar::resetSidebarRows() {
  ++sidebarGeneration;
  sidebarLastRefresh = 0;
  sidebarHandles.clear();
  sidebarPreviewCache.clear();
  if (onMainThread("update")) controller_->update({}, 0);
}

void Sidebar::renewGeneration() {
  ++sidebarGeneration;
  sidebarPreviewCache.clear();
  if (panelVisible()) refreshSidebar();
}

void Sidebar::frontApplicationChanged() {
  if (interaction.mode == SidebarMode::disabled || filter() != SidebarWindowFilter::currentApp) return;
  resetSidebarRows();
  if (panelVisible()) refreshSidebar();
}

// --- Pointer and clicks

bool Sidebar::atEdge(const Point& pointer, const Screen& screen) const {
  const bool right = setting("sidebarEdge") == std::optional<std::string>("right");
  const double edge = right ? screen.frame.maxX() : screen.frame.minX();
  return std::fabs(pointer.x - edge) <= 3.0 && pointer.y >= screen.frame.minY() && pointer.y <= screen.frame.maxY();
}

void Sidebar::pointerChanged(bool edge, bool insideSidebar, double time) {
  interaction.pointerChanged(edge, insideSidebar, time);
}

void Sidebar::clickOutside() { interaction.click(SidebarRegion::outside); }

// --- The list

std::string Sidebar::sidebarSortOrder() const {
  auto order = setting("sidebarSortOrder");
  if (order == std::optional<std::string>("alphabetical") || order == std::optional<std::string>("dock")) return *order;
  return "recent";
}

std::optional<Screen> Sidebar::referenceScreen() const {
  if (auto shown = controller_->displayedScreen()) return shown;
  if (peers_.switcherScreen) return peers_.switcherScreen();
  return std::nullopt;
}

std::optional<Rect> Sidebar::topLeftFrame(const Screen& screen) const {
  return platform_.screens.space().toServer(screen.frame);
}

void Sidebar::refreshSidebar() {
  if (interaction.mode == SidebarMode::disabled) return;
  syncSidebarAppFilters();
  if (sidebarRefreshInProgress || sidebarCaptureInProgress) {
    sidebarRefreshPending = true;
    return;
  }
  auto s = switcher_.lock();
  if (!s) return;
  sidebarRefreshPending = false;
  const uint64_t generation = sidebarGeneration;
  SidebarRefreshInput input;
  input.filter = filter();
  input.allDisplayPartition = input.filter == SidebarWindowFilter::currentDisplay && allDisplays();
  std::optional<std::string> displayID;
  if (auto screen = referenceScreen()) {
    displayID = Switcher::displayID(*screen);
    input.referenceFrame = topLeftFrame(*screen);
  }
  const bool includeAccessory = s->settings().includeAccessoryApps();
  const auto excluded = s->settings().appFilters().excluded;
  const RunningApplicationRef frontApp = peers_.frontApp ? peers_.frontApp() : nullptr;
  std::vector<RunningApplicationRef> apps;
  for (const auto& app : platform_.workspace.runningApplications()) {
    if (!app || app->isTerminated() || app->processIdentifier() == platform_.ownPID) continue;
    if (!qualifiesByPolicy(*app, includeAccessory)) continue;
    if (std::find(excluded.begin(), excluded.end(), app->bundleIdentifier().value_or("")) != excluded.end()) continue;
    if (input.filter == SidebarWindowFilter::currentApp && (!frontApp || app != frontApp)) continue;
    apps.push_back(app);
  }
  if (peers_.orderApplications)
    apps = peers_.orderApplications(apps, platform_.workspace.frontmostApplication(), sidebarSortOrder());
  input.applications = std::move(apps);
  if (peers_.rememberedWindows) input.remembered = peers_.rememberedWindows();
  if (peers_.recentWindows) input.recentWindows = peers_.recentWindows();
  input.excludedTitles = s->settings().excludedWindowTitles();
  input.parallel = executors_.parallelMode == ParallelMap::Mode::threads;
  const bool progressive = input.filter != SidebarWindowFilter::currentSpace && controller_->orderedIDs().empty();
  auto partials = std::make_shared<PartialListings>();

  sidebarRefreshInProgress = true;
  ++refreshesStarted_;
  std::weak_ptr<Sidebar> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  auto desktop = listDesktop_;
  executors_.utility.post(
      [weak, main, desktop, input = std::move(input), generation, progressive, displayID, partials] {
        std::function<void(size_t, const SidebarAppListing&)> onListing;
        if (progressive)
          onListing = [weak, main, generation, displayID, partials](size_t index, const SidebarAppListing& listing) {
            {
              std::lock_guard hold(partials->lock);
              partials->arrived[index] = listing.list;
              if (partials->publicationPosted) return;
              partials->publicationPosted = true;
            }
            main->post([weak, generation, displayID, partials] {
              if (auto self = weak.lock()) self->partialPublication(generation, displayID, partials);
            });
          };
        SidebarList list = SidebarWindowList::build(*desktop, input, onListing);
        {
          std::lock_guard hold(partials->lock);
          partials->completePosted = true;
        }
        main->post([weak, generation, list = std::move(list), displayID]() mutable {
          if (auto self = weak.lock()) self->finalPublication(generation, std::move(list), displayID);
        });
      });
}

void Sidebar::partialPublication(uint64_t generation, std::optional<std::string> displayID,
                                 const std::shared_ptr<PartialListings>& partials) {
  std::map<size_t, SidebarList> arrived;
  {
    std::lock_guard hold(partials->lock);
    arrived.swap(partials->arrived);
    partials->publicationPosted = false;
    if (partials->completePosted) return;
  }
  if (generation != sidebarGeneration || interaction.mode == SidebarMode::disabled ||
      controller_->contextMenuTracking())
    return;
  if (filter() == SidebarWindowFilter::currentDisplay && !allDisplays()) {
    auto screen = referenceScreen();
    if ((screen ? std::optional<std::string>(Switcher::displayID(*screen)) : std::nullopt) != displayID) return;
  }
  for (auto& [index, list] : arrived) partials->shown[index] = std::move(list);
  std::vector<const SidebarList*> parts;
  for (const auto& [i, part] : partials->shown) parts.push_back(&part);
  SidebarList merged = SidebarWindowList::merge(parts);
  if (!onMainThread("update")) return;
  sidebarHandles = std::move(merged.handles);
  controller_->update(merged.rows, merged.undecidedCount, orderOfRows());
}

void Sidebar::finalPublication(uint64_t generation, SidebarList list, std::optional<std::string> displayID) {
  sidebarRefreshInProgress = false;
  if (generation != sidebarGeneration || interaction.mode == SidebarMode::disabled) {
    // Stale: nothing is published.
  } else if (controller_->contextMenuTracking()) {
    sidebarRefreshPending = true;
  } else {
    bool sameDisplay = true;
    if (filter() == SidebarWindowFilter::currentDisplay && !allDisplays()) {
      auto screen = referenceScreen();
      sameDisplay = (screen ? std::optional<std::string>(Switcher::displayID(*screen)) : std::nullopt) == displayID;
    }
    if (!sameDisplay) {
      sidebarRefreshPending = true;
    } else {
      sidebarHandles = list.handles;
      updateSidebarSnapshots(std::move(list.rows), std::move(list.handles), generation, list.undecidedCount);
    }
  }
  drainSidebarRefresh();
}

void Sidebar::reorderSidebarRows() {
  if (!onMainThread("reorder")) return;
  controller_->reorder(rowOrder(controller_->sourceOrder()));
}

std::vector<std::string> Sidebar::rowOrder(const std::vector<std::string>& source) const {
  std::vector<RunningApplicationRef> apps;
  for (const auto& id : source) {
    auto handle = sidebarHandles.find(id);
    if (handle == sidebarHandles.end()) continue;
    if (std::find(apps.begin(), apps.end(), handle->second.app) == apps.end()) apps.push_back(handle->second.app);
  }
  if (peers_.orderApplications)
    apps = peers_.orderApplications(apps, platform_.workspace.frontmostApplication(), sidebarSortOrder());
  struct Entry {
    std::string id;
    size_t position;
    int rank;
    const WindowItem* item;
  };
  std::vector<Entry> entries;
  for (size_t i = 0; i < source.size(); ++i) {
    auto handle = sidebarHandles.find(source[i]);
    int rank = INT_MAX;
    const WindowItem* item = nullptr;
    if (handle != sidebarHandles.end()) {
      item = &handle->second;
      auto found = std::find(apps.begin(), apps.end(), item->app);
      if (found != apps.end()) rank = static_cast<int>(found - apps.begin());
    }
    entries.push_back({source[i], i, rank, item});
  }
  const bool titleOrder = setting("sidebarWindowOrder") == std::optional<std::string>("title");
  std::stable_sort(entries.begin(), entries.end(), [titleOrder](const Entry& a, const Entry& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (titleOrder && a.rank != INT_MAX && a.item && b.item) {
      if (a.item->titleUnknown != b.item->titleUnknown) return !a.item->titleUnknown;
      if (!a.item->titleUnknown) {
        const int order = Text::localizedStandardCompare(a.item->title, b.item->title);
        if (order != 0) return order < 0;
      }
    }
    return a.position < b.position;
  });
  std::vector<std::string> ids;
  for (const auto& entry : entries) ids.push_back(entry.id);
  return ids;
}

SidebarController::Order Sidebar::orderOfRows() const {
  return [this](const std::vector<std::string>& source) { return rowOrder(source); };
}

// --- Thumbnails

bool Sidebar::thumbnailsAllowed() const {
  return peers_.previews && flag("sidebarPreviews") && peers_.previews->windowThumbnailsEnabled() &&
         peers_.previews->screenCaptureAllowed();
}

bool Sidebar::processCurrent(const WindowItem& item) const {
  if (!item.app) return false;
  if (item.processIdentity)
    return applicationIdentityIsCurrent(platform_.kernel, *item.processIdentity, *item.app, platform_.workspace);
  return item.app->processIdentifier() >= 1 && !item.app->isTerminated();
}

std::vector<SidebarWindowSnapshot> Sidebar::decorated(const std::vector<SidebarWindowSnapshot>& rows,
                                                      const std::map<std::string, WindowItem>& handles) const {
  std::vector<SidebarWindowSnapshot> out;
  for (const auto& row : rows) {
    SidebarWindowSnapshot copy = row;
    auto handle = handles.find(row.id);
    if (handle != handles.end()) {
      const WindowItem& item = handle->second;
      if (auto cached = sidebarPreviewCache.find(PreviewIdentity::of(item)); cached != sidebarPreviewCache.end()) {
        const CachedPreview& entry = cached->second;
        bool accepted = false;
        if (entry.app == item.app) {
          if (!entry.identity && !item.processIdentity)
            accepted = item.app->processIdentifier() >= 1 && !item.app->isTerminated();
          else if (entry.identity && item.processIdentity && *entry.identity == *item.processIdentity)
            accepted =
                applicationIdentityIsCurrent(platform_.kernel, *item.processIdentity, *item.app, platform_.workspace);
        }
        if (accepted) copy.preview = entry.image;
      }
      if ((item.minimized == std::optional<bool>(true) || item.app->isHidden()) && peers_.previews) {
        if (auto shown = peers_.previews->displayWindowPreview(item, true); shown && shown->lastAvailable) {
          copy.preview = shown->image;
          copy.previewIsLast = true;
        }
      }
    }
    out.push_back(std::move(copy));
  }
  return out;
}

void Sidebar::updateSidebarSnapshots(std::vector<SidebarWindowSnapshot> rows, std::map<std::string, WindowItem> handles,
                                     uint64_t generation, int unknownCount) {
  if (!onMainThread("update")) return;
  ++publications_;
  if (!thumbnailsAllowed()) {
    sidebarPreviewCache.clear();
    controller_->update(rows, unknownCount, orderOfRows());
    return;
  }
  std::vector<std::pair<std::string, WindowItem>> targets;
  for (const auto& row : rows) {
    auto handle = handles.find(row.id);
    if (handle == handles.end()) continue;
    const WindowItem& item = handle->second;
    if (!item.representsWindow()) continue;
    if (!item.coldCandidate && item.minimized != std::optional<bool>(false)) continue;
    if (item.app->isHidden() || !processCurrent(item)) continue;
    targets.emplace_back(row.id, item);
  }
  std::unordered_set<PreviewIdentity, PreviewIdentityHash> wanted;
  for (const auto& [id, item] : targets) wanted.insert(PreviewIdentity::of(item));
  std::erase_if(sidebarPreviewCache, [&](const auto& entry) { return !wanted.contains(entry.first); });
  controller_->update(decorated(rows, handles), unknownCount, orderOfRows());
  if (!panelVisible() || targets.empty()) return;

  const size_t count = targets.size();
  const size_t start = sidebarPreviewCursor % count;
  const size_t size = std::min(count, captureBatch);
  auto pass = std::make_shared<CapturePass>();
  std::vector<std::string> ids;
  for (size_t k = 0; k < size; ++k) {
    pass->batch.push_back(targets[(start + k) % count]);
    ids.push_back(pass->batch.back().second.title);
  }
  captureBatches_.push_back(std::move(ids));
  sidebarPreviewCursor = (start + size) % count;
  pass->generation = generation;
  pass->handles = std::move(handles);
  pass->rows = std::move(rows);
  pass->unknownCount = unknownCount;
  sidebarCaptureInProgress = true;
  std::weak_ptr<Sidebar> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  const WindowServer* server = &platform_.windowServer;
  executors_.userInitiated.post([weak, main, server, pass] {
    auto list = screenWindowSnapshot(*server);
    main->post([weak, pass, list = std::move(list)]() mutable {
      auto self = weak.lock();
      if (!self) return;
      if (!list) {
        self->endPass();
        return;
      }
      pass->windows = std::move(*list);
      self->captureNext(pass);
    });
  });
}

bool Sidebar::passCurrent(const CapturePass& pass) const {
  return pass.generation == sidebarGeneration && interaction.visible && panelVisible() && thumbnailsAllowed();
}

void Sidebar::captureNext(const std::shared_ptr<CapturePass>& pass) {
  if (pass->next >= pass->batch.size()) {
    if (pass->generation == sidebarGeneration && interaction.visible && panelVisible()) {
      if (controller_->contextMenuTracking()) {
        sidebarRefreshPending = true;
      } else {
        controller_->update(decorated(pass->rows, pass->handles), pass->unknownCount, orderOfRows());
      }
    }
    endPass();
    return;
  }
  const auto target = pass->batch[pass->next++];
  const WindowItem& item = target.second;
  if (!passCurrent(*pass) || !processCurrent(item)) {
    endPass();
    return;
  }
  const bool large = flag("sidebarLargePreviews");
  std::weak_ptr<Sidebar> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  std::shared_ptr<WindowPreviews> previews = peers_.previews;
  executors_.userInitiated.post([weak, main, pass, item, previews, large] {
    const PreviewDesktop& desktop = previews->desktop();
    std::vector<PreviewCaptureWindow> candidates;
    for (const auto& w : pass->windows)
      if (w.pid == item.pid()) candidates.push_back(w);
    std::optional<PreviewCaptureWindow> window;
    if (item.coldCandidate) {
      window = matchedPreviewWindow(item, std::nullopt, candidates);
      if (!window) window = matchedPreviewByIdentity(desktop, item, candidates);
    } else {
      auto first = accessiblePreviewWindows(desktop.accessibility, item.pid(), false);
      window = matchedPreviewWindow(item, first, candidates);
      if (!window) window = matchedPreviewByIdentity(desktop, item, candidates);
      if (!window && first)
        window =
            matchedPreviewWindow(item, accessiblePreviewWindows(desktop.accessibility, item.pid(), true), candidates);
    }
    PreviewImage image;
    if (window && window->windowID && window->frame && std::isfinite(window->frame->size.width) &&
        std::isfinite(window->frame->size.height) && window->frame->size.width > 0 && window->frame->size.height > 0) {
      auto size = large ? PreviewPixelSize::fit(window->frame->size, 280, 190)
                        : PreviewPixelSize::fit(window->frame->size, 180, 135);
      if (size) {
        auto captured = previews->capture().capture(*window->windowID, Size{double(size->width), double(size->height)});
        if (captured && (!item.coldCandidate || matchedPreviewByIdentity(desktop, item, {*window})))
          image = std::make_shared<const CapturedImage>(std::move(captured.value()));
      }
    }
    main->post([weak, pass, item, image] {
      auto self = weak.lock();
      if (!self) return;
      if (!self->passCurrent(*pass) || !self->processCurrent(item)) {
        self->endPass();
        return;
      }
      const auto identity = PreviewIdentity::of(item);
      if (!image) {
        self->sidebarPreviewCache.erase(identity);
      } else {
        auto& cache = self->sidebarPreviewCache;
        if (cache.size() >= previewCacheLimit && !cache.contains(identity)) cache.erase(cache.begin());
        cache[identity] = CachedPreview{item.app, item.processIdentity, image};
        self->peers_.previews->rememberWindowPreview(image, item);
      }
      self->captureNext(pass);
    });
  });
}

void Sidebar::endPass() {
  sidebarCaptureInProgress = false;
  if (interaction.mode == SidebarMode::disabled) {
    sidebarRefreshPending = false;
  } else if (sidebarRefreshPending && !sidebarRefreshInProgress && !controller_->contextMenuTracking()) {
    sidebarRefreshPending = false;
    refreshSidebar();
  }
}

// --- Row actions

bool Sidebar::admitted(const std::string& id, WindowItem& item) const {
  auto handle = sidebarHandles.find(id);
  if (handle == sidebarHandles.end()) return false;
  auto s = switcher_.lock();
  if (!s) return false;
  item = handle->second;
  if (!item.app || !qualifiesByPolicy(*item.app, s->settings().includeAccessoryApps())) return false;
  const auto excluded = s->settings().appFilters().excluded;
  if (std::find(excluded.begin(), excluded.end(), item.app->bundleIdentifier().value_or("")) != excluded.end())
    return false;
  if (!processCurrent(item)) return false;
  const auto titles = s->settings().excludedWindowTitles();
  if (!titles.empty()) {
    if (item.titleUnknown) return false;
    if (titleMatchesExcludedFragment(item.filterTitle.value_or(item.title), titles)) return false;
  }
  return true;
}

void Sidebar::dismissEdgeHover() {
  if (interaction.mode != SidebarMode::edgeHover) return;
  interaction.click(SidebarRegion::outside);
  syncSidebarVisibility();
}

// A reread publishes every row under a new id, so a click answered after one
// still counts while the same window is listed.
bool Sidebar::listsWindowOf(const std::string& id, const WindowItem& item) const {
  if (sidebarHandles.contains(id)) return true;
  if (!item.window) return false;
  return std::any_of(sidebarHandles.begin(), sidebarHandles.end(), [&](const auto& entry) {
    const WindowItem& listed = entry.second;
    return listed.window && !listed.coldCandidate && listed.pid() == item.pid() && listed.window->isEqual(*item.window);
  });
}

void Sidebar::activateSidebarWindow(const std::string& id) {
  WindowItem item;
  if (!admitted(id, item)) return;
  if (item.coldCandidate) {
    if (peers_.activate) peers_.activate(item);
    dismissEdgeHover();
    return;
  }
  if (!item.window) return;
  auto s = switcher_.lock();
  const uint64_t generation = sidebarGeneration;
  const std::vector<std::string> titles = s->settings().excludedWindowTitles();
  std::weak_ptr<Sidebar> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  Accessibility* accessibility = &platform_.accessibility;
  const KernelProcessInfo* kernel = &platform_.kernel;
  const Workspace* workspace = &platform_.workspace;
  const WindowServer* server = &platform_.windowServer;
  executors_.userInitiated.post([weak, main, accessibility, kernel, workspace, server, item, titles, generation, id] {
    auto same = [&] {
      if (item.processIdentity)
        return applicationIdentityIsCurrent(*kernel, *item.processIdentity, *item.app, *workspace);
      return item.app->processIdentifier() >= 1 && !item.app->isTerminated();
    };
    bool good = false;
    if (same()) {
      AccessibleWindowsRead read =
          readAccessibleWindows(*accessibility, item.pid(), SidebarWindowList::messagingTimeout);
      if (read.error == AXError::success && read.windows) {
        bool found = std::any_of(read.windows->begin(), read.windows->end(),
                                 [&](const AXElementRef& e) { return e && e->isEqual(*item.window); });
        if (!found && item.processIdentity && item.serverWindowID) {
          const std::vector<RememberedWindow> one{{*item.processIdentity, *item.serverWindowID, item.window}};
          found = !validatedRememberedWindows(*accessibility, *kernel, one, item.pid(), item.processIdentity, {},
                                              screenWindowSnapshot(*server), nullptr, same)
                       .empty();
        }
        good = found && same();
        if (good && !titles.empty()) {
          item.window->setMessagingTimeout(SidebarWindowList::messagingTimeout);
          auto value = item.window->copyAttribute(ax::title);
          const std::string* text = value ? value.value().string() : nullptr;
          good = text && !titleMatchesExcludedFragment(*text, titles);
        }
      }
    }
    main->post([weak, item, titles, generation, id, good] {
      auto self = weak.lock();
      if (!self || generation != self->sidebarGeneration || !self->listsWindowOf(id, item)) return;
      auto s = self->switcher_.lock();
      if (!s) return;
      const auto excluded = s->settings().appFilters().excluded;
      if (std::find(excluded.begin(), excluded.end(), item.app->bundleIdentifier().value_or("")) != excluded.end())
        return;
      if (s->settings().excludedWindowTitles() != titles) return;
      if (good) {
        if (self->peers_.activate) self->peers_.activate(item);
        self->dismissEdgeHover();
      } else {
        if (self->peers_.beep) self->peers_.beep();
        self->refreshSidebar();
      }
    });
  });
}

void Sidebar::refreshLater(uint64_t generation) {
  std::weak_ptr<Sidebar> weak = weak_from_this();
  executors_.main.postAfter(0.3, [weak, generation] {
    auto self = weak.lock();
    if (self && generation == self->sidebarGeneration && self->interaction.visible && self->panelVisible())
      self->refreshSidebar();
  });
}

void Sidebar::closeSidebarWindow(const std::string& id) {
  if (!panelVisible()) return;
  WindowItem item;
  if (!admitted(id, item)) return;
  dismissEdgeHover();
  if (peers_.close) peers_.close(item);
  refreshLater(sidebarGeneration);
}

void Sidebar::performSidebarWindowAction(const std::string& id, WindowAction action) {
  // Close has its own route (closeSidebarWindow), outside the window actions.
  if (!featureOn(FeatureId::windowActions) || action == WindowAction::close || !panelVisible()) return;
  WindowItem item;
  if (!admitted(id, item)) return;
  dismissEdgeHover();
  if (peers_.windowAction) peers_.windowAction(action, item);
  refreshLater(sidebarGeneration);
}

}  // namespace velkor
