/*
 * Runs the sidebar from a repeating main-loop timer: a tick takes over changed exclusions, lets
 * the pointer state expire, makes the panel match `interaction.visible` and rereads the list when
 * due. `sidebarHandles` maps the row ids that the panel reports back to windows, so a click, close
 * or menu action first looks its id up there and checks the window against the current settings.
 * Work answered later carries `sidebarGeneration` and is dropped if the number has moved on by
 * then. While a context menu is open, showing is put off through `sidebarPresentationPending`
 * until the controller reports the menu closed.
 */
#include "sidebar/Sidebar.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/Switcher.h"
#include "core/SwitcherTrackingHost.h"
#include "model/AccessibleWindowReaders.h"
#include "model/ProcessIdentityResolver.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "model/SessionWindowFilter.h"
#include "settings/FeatureIds.h"
#include "spaces/SpaceMembershipReader.h"

namespace velkor {

// The object has to be owned by a shared_ptr: the timer and the posted jobs take weak_from_this(),
// which is empty without such an owner. make_shared needs a public constructor, so the private
// Passkey type marks that one as reserved for this call.
std::shared_ptr<Sidebar> Sidebar::create(SidebarPlatform platform, SidebarPeers peers, Executors executors,
                                         SidebarSurfaceFactory surfaces) {
  return std::make_shared<Sidebar>(Passkey{}, std::move(platform), std::move(peers), std::move(executors),
                                   std::move(surfaces));
}

// The parameters are moved into the members first, so the body must read `platform_` and
// `executors_`. weak_from_this() is still empty in here, which is why the timer starts in
// configureSidebar() instead.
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
  // A presentation put off by the menu comes before the pending refresh, since it may reset the
  // rows. The flag is cleared before the call because showSidebar() sets it again if another menu
  // is open.
  controller_->onContextMenuClosed = [this] {
    if (sidebarPresentationPending) {
      sidebarPresentationPending = false;
      showSidebar();
    }
    drainSidebarRefresh();
  };
}

Sidebar::~Sidebar() { stopTimer(); }

// Dropping the id makes a second call do nothing and lets timerRunning() report the truth.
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

// Without a live switcher every feature counts as off, so configureSidebar() then settles on the
// disabled mode.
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

// A missing or unrecognised value shows all windows rather than none.
SidebarWindowFilter Sidebar::filter() const {
  auto raw = setting("sidebarWindowFilter");
  if (!raw) return SidebarWindowFilter::all;
  return sidebarWindowFilter(*raw).value_or(SidebarWindowFilter::all);
}

// One panel per screen belongs to the always mode. In edgeHover the same value makes
// sidebarTargetScreen() choose the screen under the pointer.
bool Sidebar::allDisplays() const {
  return interaction.mode == SidebarMode::always && setting("displayID") == std::optional<std::string>("__all__");
}

bool Sidebar::panelVisible() const { return controller_->isVisible(); }

void Sidebar::refreshAppearance() {
  if (panelVisible()) showSidebar();
}

void Sidebar::screenParametersChanged() {
  if (!panelVisible()) return;
  // With a panel on every screen and rows split by display, a changed screen layout can put
  // windows under another display, so the list is read anew and not just redrawn.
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
  // An unchanged mode has to end here, or each call would restart the timer and drop the answers
  // under way.
  if (next == interaction.mode) return;
  ++sidebarGeneration;
  stopTimer();
  interaction.changeMode(next);
  if (next == SidebarMode::disabled) {
    sidebarPresentationPending = false;
    controller_->hide();
    // The panel is emptied together with the handles, so that the next showing does not start with
    // rows whose ids lead nowhere.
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
  // A strong pointer in the repeating timer would keep the sidebar alive, and the destructor that
  // cancels the timer would not run.
  std::weak_ptr<Sidebar> weak = weak_from_this();
  timer_ = executors_.main.addTimer(tickInterval, true, false, [weak] {
    if (auto self = weak.lock()) self->sidebarTick();
  });
}

// An open context menu stops the whole tick, so the panel is neither hidden under the menu nor
// given other rows while the user chooses.
void Sidebar::sidebarTick() {
  if (interaction.mode == SidebarMode::disabled || controller_->contextMenuTracking()) return;
  if (peers_.beforeTick) peers_.beforeTick();
  syncSidebarAppFilters();
  const double now = executors_.main.clock().now();
  // Expiry comes before the visibility check, so a deadline that has passed hides the panel in
  // this same tick.
  interaction.expire(now);
  syncSidebarVisibility();
  // With the last refresh at 10.0, a tick at 11.9 waits and one at 12.1 refreshes. Resetting the
  // time to 0 therefore makes the next visible tick refresh, once the clock itself has passed 2.0.
  if (interaction.visible && now - sidebarLastRefresh >= refreshInterval) {
    sidebarLastRefresh = now;
    refreshSidebar();
  }
}

// The lists are compared as sets, so a new order or a duplicate entry resets nothing. A real
// change empties the rows at once, because a window that is now excluded must not stay listed
// until the next reading.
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

// Makes the panel follow `interaction.visible`. When the two already agree this does nothing, so
// it can run on every tick.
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

// The pointer picks the screen first only in edgeHover with all displays chosen. Otherwise the
// switcher's screen wins, and the pointer is the second choice. The result is empty only when
// there are no screens.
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
  // Size and preview settings go in before the panel is shown, so it comes up with its final
  // layout. Large previews also need previews as such to be on.
  controller_->setLargePreviews(flag("sidebarPreviews") && flag("sidebarLargePreviews"));
  controller_->setPreferredWidth(sidebarPreferredWidth());
  const SidebarEdge edge =
      setting("sidebarEdge") == std::optional<std::string>("right") ? SidebarEdge::right : SidebarEdge::left;
  const auto target = sidebarTargetScreen(platform_.screens.pointerLocation());
  const bool all = allDisplays();
  // This has to be worked out before the show calls below, which change what the controller
  // answers. A hidden panel is displayed nowhere, so its first showing on a target counts as a
  // move too.
  const bool moved = (target && !controller_->isDisplayed(*target)) || all != controller_->showsAllDisplays();
  const bool display = filter() == SidebarWindowFilter::currentDisplay;
  const bool reset = moved && display;
  // Under the current display filter the old rows belong to another screen. They are cleared
  // before the panel appears there, and the new reading starts after it, when the controller knows
  // its screen.
  if (reset) resetSidebarRows();
  if (all)
    controller_->showOnAllDisplays(target, edge, display);
  else
    controller_->show(target, edge);
  if (reset) refreshSidebar();
}

// A pending refresh waits until no reading, capture or menu is under way. The flag is cleared
// before the call, so a request made from then on is kept.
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

// The new generation makes earlier answers stale, and the handles go with the panel's rows so that
// neither refers to the other's old ids. Callers that want the list back soon call
// refreshSidebar() themselves.
void Sidebar::resetSidebarRows() {
  ++sidebarGeneration;
  sidebarLastRefresh = 0;
  sidebarHandles.clear();
  sidebarPreviewCache.clear();
  if (onMainThread("update")) controller_->update({}, 0);
}

// Unlike resetSidebarRows(), this leaves the present rows and handles in place until the new
// reading replaces them, so the panel does not go blank.
void Sidebar::renewGeneration() {
  ++sidebarGeneration;
  sidebarPreviewCache.clear();
  if (panelVisible()) refreshSidebar();
}

// Only the current application filter depends on which application is in front. Its rows are
// cleared at once, as they belong to the previous one.
void Sidebar::frontApplicationChanged() {
  if (interaction.mode == SidebarMode::disabled || filter() != SidebarWindowFilter::currentApp) return;
  resetSidebarRows();
  if (panelVisible()) refreshSidebar();
}

// --- Pointer and clicks

bool Sidebar::atEdge(const Point& pointer, const Screen& screen) const {
  const bool right = setting("sidebarEdge") == std::optional<std::string>("right");
  const double edge = right ? screen.frame.maxX() : screen.frame.minX();
  // The 3.0 tolerance counts on both sides of the edge: with a right edge at 1920, an x of 1917 is
  // at the edge and 1916 is not. The y range keeps a pointer above or below this screen from
  // counting.
  return std::fabs(pointer.x - edge) <= 3.0 && pointer.y >= screen.frame.minY() && pointer.y <= screen.frame.maxY();
}

void Sidebar::pointerChanged(bool edge, bool insideSidebar, double time) {
  interaction.pointerChanged(edge, insideSidebar, time);
}

void Sidebar::clickOutside() { interaction.click(SidebarRegion::outside); }

// --- Row actions

bool Sidebar::admitted(const std::string& id, WindowItem& item) const {
  // The settings may have changed since the row was published, so they are all asked again here.
  // `item` is already overwritten when a later check fails, so callers must not use it after
  // false.
  auto handle = sidebarHandles.find(id);
  if (handle == sidebarHandles.end()) return false;
  auto s = switcher_.lock();
  if (!s) return false;
  item = handle->second;
  if (!item.app || !TrackedApplication::passesPolicyFilter(*item.app, s->settings().includeAccessoryApps()))
    return false;
  const auto excluded = s->settings().appFilters().excluded;
  if (std::find(excluded.begin(), excluded.end(), item.app->bundleIdentifier().value_or("")) != excluded.end())
    return false;
  if (!processCurrent(item)) return false;
  const auto titles = s->settings().excludedWindowTitles();
  if (!titles.empty()) {
    // A title that is not known cannot be shown to be clear of the excluded fragments, so the
    // window is refused while there are any.
    if (item.titleUnknown) return false;
    if (titleMatchesExcludedFragment(item.filterTitle.value_or(item.title), titles)) return false;
  }
  return true;
}

// Acts as a click outside and hides at once instead of at the next tick. In the always mode the
// panel stays.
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
  // The window element and its process identify the window across readings. Cold candidates are
  // left out of the match.
  return std::any_of(sidebarHandles.begin(), sidebarHandles.end(), [&](const auto& entry) {
    const WindowItem& listed = entry.second;
    return listed.window && !listed.coldCandidate && listed.pid() == item.pid() && listed.window->isEqual(*item.window);
  });
}

void Sidebar::activateSidebarWindow(const std::string& id) {
  WindowItem item;
  if (!admitted(id, item)) return;
  // A cold candidate goes straight to activation, without the check of its window that follows for
  // the other rows.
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
  // The job takes plain pointers to the platform objects, which therefore must outlive it, and
  // only a weak pointer to the sidebar.
  Accessibility* accessibility = &platform_.accessibility;
  const KernelProcessInfo* kernel = &platform_.kernel;
  const Workspace* workspace = &platform_.workspace;
  const WindowServer* server = &platform_.windowServer;
  executors_.userInitiated.post([weak, main, accessibility, kernel, workspace, server, item, titles, generation, id] {
    // Tells whether the process is still the one the row was made for. Without a recorded
    // identity, a valid process id that has not terminated has to do.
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
        // The application's own list can lack a window that was remembered earlier, so that one is
        // validated separately. This needs both the process identity and the server window id.
        if (!found && item.processIdentity && item.serverWindowID) {
          const std::vector<RememberedWindow> one{{*item.processIdentity, *item.serverWindowID, item.window}};
          found = !validatedRememberedWindows(*accessibility, *kernel, one, item.pid(), item.processIdentity, {},
                                              screenWindowSnapshot(*server), nullptr, same)
                       .empty();
        }
        // The process is checked again because it may have ended or been replaced while the
        // windows were being read.
        good = found && same();
        // The title is read afresh, as it may have changed since the row was listed. One that
        // cannot be read counts as excluded.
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
      // Back on the main thread, everything the job took for granted may have changed: the
      // sidebar, the generation, the listing and the exclusions are checked again before anything
      // is activated.
      if (!self || generation != self->sidebarGeneration || !self->listsWindowOf(id, item)) return;
      auto s = self->switcher_.lock();
      if (!s) return;
      const auto excluded = s->settings().appFilters().excluded;
      if (std::find(excluded.begin(), excluded.end(), item.app->bundleIdentifier().value_or("")) != excluded.end())
        return;
      // The job judged the title by the earlier fragments, so its answer does not count once they
      // differ.
      if (s->settings().excludedWindowTitles() != titles) return;
      if (good) {
        if (self->peers_.activate) self->peers_.activate(item);
        self->dismissEdgeHover();
      } else {
        // The window is gone or no longer allowed: the user hears it and the list is read again to
        // drop the row.
        if (self->peers_.beep) self->peers_.beep();
        self->refreshSidebar();
      }
    });
  });
}

// The 0.3 s give the window time to react before the list is read. A changed generation or a panel
// hidden meanwhile drops the refresh.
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
  // `item` is a copy, so it stays valid although hiding the panel may change the rows.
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
