/*
 * Carries calls in two directions: the controller's port calls go down to the recency, focus and
 * cache trackers, and the trackers' host questions go back up to the controller or the sidebar
 * hooks. The controller is reached through a weak pointer locked anew for each question, and the
 * session view given to the trackers' settings uses that same pointer, so one attach serves both.
 * The observer tokens stay in the recency tracker, but it is this code that gives them back to the
 * workspace.
 */
#include "core/SwitcherTrackingAdapter.h"

#include <utility>

#include "core/Switcher.h"

namespace velkor {

// Members are built in declaration order: the session view only stores a reference to this object,
// and the settings are then built over that view. The trackers come last, in the body, because
// their services refer to the finished settings. No controller is attached yet, so a host question
// asked during their creation gets the answers for a closed session.
SwitcherTrackingAdapter::SwitcherTrackingAdapter(const SwitcherPlatform& platform, Executors executors,
                                                 Preferences& preferences, const PluginSettingsSource& plugins)
    : workspace_(platform.workspace), sessionView_(*this), settings_(preferences, plugins, sessionView_) {
  SwitcherTrackingServices services{std::move(executors),  platform.workspace, platform.accessibility, platform.kernel,
                                    platform.windowServer, settings_,          platform.ownPID};
  tracking_ = SwitcherTracking::create(services, *this);
}

// Members go in reverse order of declaration, so this object lets go of the trackers before the
// sidebar hooks, the controller pointer and the settings they use.
SwitcherTrackingAdapter::~SwitcherTrackingAdapter() = default;

void SwitcherTrackingAdapter::attach(std::weak_ptr<Switcher> switcher) { switcher_ = std::move(switcher); }

// --- Port

void SwitcherTrackingAdapter::rememberSidebarFrontApp(const RunningApplicationRef& app) {
  tracking_.recency->rememberSidebarFrontApp(app);
}

void SwitcherTrackingAdapter::recordRecentActivation(const RecentApplicationKey& key) {
  tracking_.recency->recordRecentActivation(key);
}

void SwitcherTrackingAdapter::scheduleWindowCacheWarm(const RunningApplicationRef& app) {
  tracking_.cache->scheduleWindowCacheWarm(app);
}

void SwitcherTrackingAdapter::fillWindowCache() { tracking_.cache->fillWindowCache(); }

void SwitcherTrackingAdapter::observeFocusedWindows(const RunningApplicationRef& app) {
  tracking_.focus->observeFocusedWindows(app);
}

// The activation and Space registrations are requested on every call, since stopObserving removes
// them; the termination request is made once in the adapter's life.
void SwitcherTrackingAdapter::observeWorkspace(std::function<void()> onActiveSpaceChange) {
  tracking_.recency->observeWorkspaceActivations();
  tracking_.recency->observeWorkspaceSpaceChanges(std::move(onActiveSpaceChange));
  // Each call of the tracker adds a registration; the controller wants one.
  if (!std::exchange(terminationsObserved_, true)) tracking_.recency->observeApplicationTerminations();
}

void SwitcherTrackingAdapter::stopObserving() {
  tracking_.focus->stopObservingFocusedWindows();
  // The controller's teardown removes the two stored registrations; the
  // termination handler stays for the life of the process.
  auto& recency = *tracking_.recency;
  // Each token is emptied before it goes to unsubscribe, so a second stopObserving finds nothing
  // to remove.
  if (auto token = std::exchange(recency.workspaceActivationObserver, std::nullopt)) workspace_.unsubscribe(*token);
  if (auto token = std::exchange(recency.workspaceSpaceObserver, std::nullopt)) workspace_.unsubscribe(*token);
}

void SwitcherTrackingAdapter::warmWindowCache(const RunningApplicationRef& app) {
  tracking_.cache->warmWindowCache(app);
}

void SwitcherTrackingAdapter::warmNextBackgroundApp() { tracking_.cache->warmNextBackgroundApp(); }

// Returned by value, like the two collections below, so a session's list stays as it was read
// while the tracker goes on changing its own.
std::vector<RecentApplicationKey> SwitcherTrackingAdapter::recent() const { return tracking_.recency->recent; }

std::vector<RecentWindowEntry> SwitcherTrackingAdapter::recentWindows() const { return tracking_.focus->recentWindows; }

std::map<int32_t, std::vector<RememberedWindow>> SwitcherTrackingAdapter::rememberedWindows() const {
  return tracking_.cache->rememberedWindows;
}

void SwitcherTrackingAdapter::rememberWindowBatch(const std::map<int32_t, std::vector<RememberedWindow>>& batches) {
  tracking_.cache->rememberWindowBatch(batches);
}

// Empties only the map. The change counts the cache has noted remain, but they cannot hold back
// the next warm, because unchangedSinceWarm also demands a remembered entry.
void SwitcherTrackingAdapter::clearRememberedWindows() { tracking_.cache->rememberedWindows.clear(); }

// Replaces the port's default of clearing and then remembering, because a clear would throw away
// the entries the cache reuses when a window is found again.
void SwitcherTrackingAdapter::replaceRememberedWindows(
    const std::map<int32_t, std::vector<RememberedWindow>>& batches) {
  tracking_.cache->replaceRememberedWindows(batches);
}

void SwitcherTrackingAdapter::noteWindowsReadAt(std::optional<uint64_t> changeCount) {
  tracking_.cache->noteWindowsReadAt(changeCount);
}

// --- Host

bool SwitcherTrackingAdapter::active() const {
  auto switcher = switcher_.lock();
  return switcher && switcher->active();
}

// The window cache reads this when a job starts and again when its batch arrives, and drops the
// batch if the two differ.
Uuid SwitcherTrackingAdapter::sessionID() const {
  // Without a controller no warm is started, so any fixed value serves.
  static const Uuid none{};
  auto switcher = switcher_.lock();
  return switcher ? switcher->session().sessionID : none;
}

bool SwitcherTrackingAdapter::accessibilityTrusted() {
  auto switcher = switcher_.lock();
  // The middle test asks whether a trust function is set, because calling an empty std::function
  // throws.
  return switcher && switcher->accessibilityTrusted && switcher->accessibilityTrusted();
}

bool SwitcherTrackingAdapter::sidebarEnabled() const { return sidebar_.enabled && sidebar_.enabled(); }

void SwitcherTrackingAdapter::reorderSidebarRows() {
  if (sidebar_.reorderRows) sidebar_.reorderRows();
}

void SwitcherTrackingAdapter::resetSidebarLastRefresh() {
  if (sidebar_.resetLastRefresh) sidebar_.resetLastRefresh();
}

void SwitcherTrackingAdapter::sidebarFrontAppChanged() {
  if (sidebar_.frontAppChanged) sidebar_.frontAppChanged();
}

// --- Session view

bool SwitcherTrackingAdapter::SessionView::active() const { return owner_.active(); }

// An absent profile means either no controller or a session without one; this value alone does not
// tell which.
std::optional<SwitcherProfile> SwitcherTrackingAdapter::SessionView::sessionProfile() const {
  auto switcher = owner_.switcher_.lock();
  return switcher ? switcher->session().sessionProfile : std::nullopt;
}

std::optional<std::string> SwitcherTrackingAdapter::SessionView::sessionLayoutOverride() const {
  auto switcher = owner_.switcher_.lock();
  return switcher ? switcher->session().sessionLayoutOverride : std::nullopt;
}

std::vector<std::string> SwitcherTrackingAdapter::SessionView::sessionExcludedWindowTitles() const {
  auto switcher = owner_.switcher_.lock();
  return switcher ? switcher->session().sessionExcludedWindowTitles : std::vector<std::string>{};
}

}  // namespace velkor
