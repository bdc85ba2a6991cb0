/*
 * Joins activation and the window actions to the switcher, the search, the panel and each other.
 * Peers are looked up again at each call, since the switcher, the focus tracker and the window
 * actions can go away before a late callback arrives. Reads then fall back to a neutral value such
 * as false, an empty list or index 0, and plain commands do nothing. Calls whose caller or user
 * waits for an outcome (toast, alert, zoom, cold activation) have a second route, so they still
 * answer.
 */
#include "activation/SwitcherActivationAdapters.h"

#include "activation/ActivationTexts.h"
#include "core/SwitcherTrackingHost.h"
#include "model/RecentApplicationKey.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

// --- SwitcherActivationPort

SwitcherActivationPort::SwitcherActivationPort(SwitcherTrackingAdapter& tracking, SessionSearch* search)
    : SwitcherActivationPort(static_cast<SwitcherTrackingPort&>(tracking), tracking.trackers().focus, search) {}

// The other constructor ends here too, passing the adapter as the port and its focus tracker
// separately. The tracker is held weakly, so this port doesn't keep it alive.
SwitcherActivationPort::SwitcherActivationPort(SwitcherTrackingPort& tracking,
                                               std::weak_ptr<FocusedWindowTracker> focus, SessionSearch* search)
    : tracking_(tracking), focus_(std::move(focus)), search_(search) {}

void SwitcherActivationPort::rememberRecentWindow(const ProcessIdentity& process, uint32_t id,
                                                  const AXElementRef& window) {
  if (auto focus = focus_.lock()) focus->rememberRecentWindow(process, id, window);
}

// Records the application only while a switcher exists, because the policy filter needs its
// accessory-application setting. An application for which no key can be made is left out as well.
void SwitcherActivationPort::rememberApplicationUse(const RunningApplicationRef& app) {
  auto s = switcher_.lock();
  // The null test on the application has to come before isTerminated, which is called through it.
  if (!app || !s || app->isTerminated()) return;
  if (!TrackedApplication::passesPolicyFilter(*app, s->settings().includeAccessoryApps())) return;
  if (auto key = RecentApplicationKey::make(*app)) tracking_.recordRecentActivation(*key);
}

void SwitcherActivationPort::finishBrowserTab(const BrowserBridgeResult& tab) {
  // A handler takes over the whole result, including what becomes of the session; the return keeps
  // the close below from running as well.
  if (browserTabs) {
    browserTabs->finishBrowserTab(tab);
    return;
  }
  // Nothing can activate a tab here; ending the session keeps the panel from
  // staying up with its modifier released.
  if (auto s = switcher_.lock()) s->closeSession();
}

// Returns a reference the caller may write through. With a search that is the search's own
// history; without one it is a member of this port, so choices recorded in one call are still
// there in the next.
SearchChoiceHistory<LearnedSearchTarget>& SwitcherActivationPort::searchChoices() {
  return search_ ? search_->searchChoices() : ownChoices_;
}

std::string SwitcherActivationPort::locale() const { return search_ ? search_->locale() : std::string(); }

// Needs both the display feature and its setting: a setting left on while the feature is off gives
// false.
bool SwitcherActivationPort::moveToSwitcherDisplayEnabled() const {
  auto s = switcher_.lock();
  if (!s) return false;
  const auto& settings = s->settings();
  return settings.featureEnabled(FeatureId::display) && settings.boolValue(SettingsKey::moveToSwitcherDisplay);
}

// --- ActivationWindowActionsPort

void ActivationWindowActionsPort::closeSelection(const WindowItem& row) {
  if (auto actions = actions_.lock()) actions->closeSelection(row);
}

void ActivationWindowActionsPort::performWindowAction(WindowAction action, const WindowItem& target) {
  if (auto actions = actions_.lock()) actions->performWindowAction(action, target);
}

// Only the change to inactive is passed on. No earlier state is kept here, so two calls with false
// produce two sessionDidEnd calls.
void ActivationWindowActionsPort::switcherActiveChanged(bool active) {
  if (active) return;
  if (auto actions = actions_.lock()) actions->sessionDidEnd();
}

// --- SwitcherWindowActionHost

SwitcherWindowActionHost::SwitcherWindowActionHost(Preferences& preferences, SwitcherWindowActionPeers peers)
    : preferences_(preferences), peers_(std::move(peers)) {}

bool SwitcherWindowActionHost::active() const {
  auto s = switcher();
  return s && s->active();
}

bool SwitcherWindowActionHost::sessionPersistent() const {
  auto s = switcher();
  return s && s->session().sessionPersistent;
}

Uuid SwitcherWindowActionHost::sessionID() const {
  auto s = switcher();
  return s ? s->session().sessionID : Uuid();
}

// The fallback is a member because a reference is returned; a local empty list would dangle. The
// reference reaches into the session, so take a copy before anything that can change the rows or
// end the switcher.
const std::vector<WindowItem>& SwitcherWindowActionHost::items() const {
  if (auto s = switcher()) return s->session().items;
  return noItems_;
}

int SwitcherWindowActionHost::index() const {
  auto s = switcher();
  return s ? s->session().index : 0;
}

// Goes through select instead of writing the session's index, so the switcher handles the change
// itself.
void SwitcherWindowActionHost::setIndex(int index) {
  if (auto s = switcher()) s->select(index);
}

void SwitcherWindowActionHost::removeClosedWindowRow(size_t index, std::optional<WindowItem> applicationRow) {
  if (auto s = switcher()) s->removeClosedWindowRow(index, std::move(applicationRow));
}

void SwitcherWindowActionHost::markRowMinimized(size_t index) {
  if (auto s = switcher()) s->markRowMinimized(index);
}

void SwitcherWindowActionHost::removeRows(const std::vector<size_t>& indices) {
  if (auto s = switcher()) s->removeRows(indices);
}

// A session without a profile counts as unfiltered, the same as no switcher: both give "all".
std::string SwitcherWindowActionHost::windowFilter() const {
  auto s = switcher();
  if (!s || !s->session().sessionProfile) return "all";
  return s->session().sessionProfile->windowFilter;
}

std::vector<std::string> SwitcherWindowActionHost::sessionExcludedWindowTitles() const {
  auto s = switcher();
  return s ? s->session().sessionExcludedWindowTitles : std::vector<std::string>{};
}

// True only between the first partial list and the full one: with partialFilteredVisible still set
// but windowsLoaded true, the answer is already false.
bool SwitcherWindowActionHost::partialListLoading() const {
  auto s = switcher();
  return s && s->partial().partialFilteredVisible && !s->session().windowsLoaded;
}

bool SwitcherWindowActionHost::spaceRefreshPending() const {
  auto s = switcher();
  return s && s->refresh().spaceRefreshPending;
}

std::vector<int> SwitcherWindowActionHost::visibleIndices() const {
  auto s = switcher();
  return s ? s->visibleIndices() : std::vector<int>{};
}

// Makes the switcher inactive and gives the panel no order from here; orderOutPanel is the
// separate step for that.
void SwitcherWindowActionHost::endSession() {
  if (auto s = switcher()) s->setActive(false);
}

void SwitcherWindowActionHost::orderOutPanel() {
  if (!peers_.panel) return;
  // The mirrors need their own call; ordering out the panel alone is not relied on to remove them.
  peers_.panel->orderOutPanel();
  peers_.panel->orderOutMirrors();
}

bool SwitcherWindowActionHost::searching() const {
  auto s = switcher();
  return s && s->search().searching;
}

std::vector<int> SwitcherWindowActionHost::searchMatches() const {
  auto s = switcher();
  return s ? s->search().searchMatches : std::vector<int>{};
}

bool SwitcherWindowActionHost::combinedSearchVisible() const {
  auto s = switcher();
  return s && s->search().combinedSearchVisible;
}

// Same lifetime rule as items(): a reference into the live search state, or into an empty member
// when there is no switcher.
const BrowserSearchResults& SwitcherWindowActionHost::combinedSearch() const {
  if (auto s = switcher()) return s->search().combinedSearch;
  return noResults_;
}

void SwitcherWindowActionHost::selectSearchWindow(int index) {
  if (auto s = switcher()) s->selectSearchWindow(index);
}

void SwitcherWindowActionHost::updateSearch(bool preservingSelection) {
  if (peers_.search) peers_.search->updateSearch(preservingSelection);
}

std::pair<std::optional<WindowItem>, bool> SwitcherWindowActionHost::windowSelectionForRefresh() const {
  auto s = switcher();
  if (!s) return {std::nullopt, false};
  return s->windowSelectionForRefresh();
}

// Works from its two arguments alone, so unlike its neighbours it gives a real answer even after
// the switcher is gone.
std::optional<int> SwitcherWindowActionHost::preservedWindowSelection(const WindowItem& row,
                                                                      const std::vector<WindowItem>& rows) const {
  return Switcher::preservedWindowSelection(row, rows);
}

void SwitcherWindowActionHost::restoreSearchWindowAfterRefresh(const std::optional<WindowItem>& row, bool combined) {
  if (auto s = switcher()) s->restoreSearchWindowAfterRefresh(row, combined);
}

void SwitcherWindowActionHost::render() {
  if (auto s = switcher()) s->render();
}

void SwitcherWindowActionHost::scheduleExpansion() {
  if (auto s = switcher()) s->scheduleExpansion();
}

void SwitcherWindowActionHost::renderNotice(const std::string& notice) {
  auto s = switcher();
  if (!s) return;
  s->renderNotice(notice);
}

// The panel is addressed directly only when the switcher is gone, so a late failure can still be
// shown and one message never asks for two toasts.
void SwitcherWindowActionHost::showStatusToast(const std::string& message) {
  if (auto s = switcher()) {
    s->showStatusToast(message);
  } else if (peers_.panel) {
    peers_.panel->showStatusToast(message);
  }
}

void SwitcherWindowActionHost::diagnostic(const std::string& line) {
  if (peers_.diagnostics) peers_.diagnostics("Velkor " + line);
}

// The fallback toast carries the message only; the informative text is dropped.
void SwitcherWindowActionHost::runAlert(const std::string& message, const std::string& informative) {
  if (peers_.runAlert) {
    peers_.runAlert(message, informative);
    return;
  }
  // Without an alert the user still learns that the close failed.
  showStatusToast(message);
}

void SwitcherWindowActionHost::dropPreview(const WindowCloseKey& key) {
  if (peers_.dropPreview) peers_.dropPreview(key);
}

bool SwitcherWindowActionHost::featureEnabled(const std::string& feature) const {
  auto s = switcher();
  return s && s->settings().featureEnabled(feature);
}

void SwitcherWindowActionHost::cancelPendingActivation() {
  if (auto a = activation()) a->cancelPendingActivation();
}

// Without activation the value comes from a member, so a generation saved earlier can still be
// compared with a later read.
Uuid SwitcherWindowActionHost::activationGeneration() const {
  auto a = activation();
  return a ? a->state.activationGeneration : detachedGeneration_;
}

void SwitcherWindowActionHost::setActivationGate(WindowActivationGateRef gate) {
  if (auto a = activation()) a->state.activationGate = std::move(gate);
}

// Without activation the request is dropped and onConfirmed is not run, so a caller can't count on
// it as a completion.
void SwitcherWindowActionHost::activate(const WindowItem& row, bool moveToSwitcherDisplay,
                                        std::function<void()> onConfirmed, bool checkDesktop) {
  if (auto a = activation()) a->activate(row, moveToSwitcherDisplay, std::move(onConfirmed), nullptr, checkDesktop);
}

// Three outcomes: true, false, and none for unknown, which is also the answer without activation.
// None must not be read as "not frontmost".
std::optional<bool> SwitcherWindowActionHost::targetIsFrontmost(const WindowItem& row) const {
  auto a = activation();
  return a ? a->targetIsFrontmost(row) : std::nullopt;
}

void SwitcherWindowActionHost::cancelDisplayMove() {
  if (auto a = activation()) a->cancelDisplayMove();
}

// Without activation the completion gets false at once, before this call returns, so a caller
// waiting for the zoom isn't left hanging. It is tested first because calling an empty
// std::function throws.
void SwitcherWindowActionHost::zoomFocusedWindow(const WindowItem& row, std::function<void(bool)> completion) {
  if (auto a = activation()) {
    a->zoomFocusedWindow(row, std::move(completion));
  } else if (completion) {
    completion(false);
  }
}

void SwitcherWindowActionHost::restorePersistentSwitcherAfterZoom(const WindowItem& row, const std::string& preference,
                                                                  const Uuid& session, const Uuid& generation) {
  if (auto a = activation()) a->restorePersistentSwitcherAfterZoom(row, preference, session, generation);
}

// Activation looks rows up by button, so a temporary one is built from the row and its session,
// with its last field left empty.
std::optional<int> SwitcherWindowActionHost::targetIndex(const WindowItem& row, const Uuid& session,
                                                         bool allowAppFallback) {
  auto a = activation();
  if (!a) return std::nullopt;
  return a->targetIndex(TargetButton{row, session, std::nullopt}, allowAppFallback);
}

// With the Spaces area present, everything is handed on, and reporting the outcome goes with it.
// Otherwise the call fails right here through exactly one channel: the completion if there is one,
// else a toast.
void SwitcherWindowActionHost::activateColdSpaceWindow(const RunningApplicationRef& app, const ProcessIdentity& process,
                                                       uint32_t windowID,
                                                       const std::optional<ColdWindowCandidate>& expected,
                                                       const std::optional<std::string>& expectedDocument,
                                                       ColdWindowAction action,
                                                       std::function<void(std::optional<WindowItem>)> completion) {
  if (peers_.spaces) {
    peers_.spaces->activateColdSpaceWindow(app, process, windowID, expected, expectedDocument, action,
                                           std::move(completion));
    // Needed because the completion has been moved from; the fallback below would otherwise test
    // an unspecified value and report a second time.
    return;
  }
  // Without the Spaces area the other Space can't be shown: a resolution
  // without a row, or the Spaces area's own failure notice.
  cancelPendingActivation();
  // A caller with a completion receives an empty result and no toast, so telling the user is left
  // to it.
  if (completion) {
    completion(std::nullopt);
  } else {
    showStatusToast(ActivationTexts::desktopOpenFailed);
  }
}

}  // namespace velkor
