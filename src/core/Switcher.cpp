/*
 * Runs the life of the switcher: start connects it to the workspace, the timers and the event tap,
 * setActive and teardown end a session, and quit stops activity before the object goes. Session,
 * search, refresh and pending state live in groups of fields that the methods here share, and
 * render or the notice methods pass them on to the panel. Most neighbours are optional pointers
 * tested before use. Callbacks from notifications and timers hold the Switcher weakly, so they do
 * nothing once it is gone.
 */
#include "core/Switcher.h"

#include <algorithm>
#include <cstddef>

#include "model/RecentApplicationKey.h"
#include "platform/PreferenceReaders.h"

namespace velkor {

std::shared_ptr<Switcher> Switcher::create(SwitcherPaths paths, Preferences& preferences,
                                           const PluginSettingsSource& plugins, SwitcherPlatform platform,
                                           Executors executors, SwitcherNeighbours neighbours,
                                           SwitcherTrackingPort& tracking) {
  return std::make_shared<Switcher>(Passkey{}, std::move(paths), preferences, plugins, std::move(platform),
                                    std::move(executors), neighbours, tracking);
}

Switcher::Switcher(Passkey, SwitcherPaths paths, Preferences& preferences, const PluginSettingsSource& plugins,
                   SwitcherPlatform platform, Executors executors, SwitcherNeighbours neighbours,
                   SwitcherTrackingPort& tracking)
    : paths_(std::move(paths)),
      preferences_(preferences),
      plugins_(plugins),
      platform_(std::move(platform)),
      executors_(std::move(executors)),
      neighbours_(neighbours),
      tracking_(tracking),
      sessionView_(*this),
      settings_(preferences, plugins, sessionView_) {
  // Asks without the prompt, so it can be called as often as needed; start makes the one call that
  // prompts.
  accessibilityTrusted = [this] { return platform_.accessibility.isProcessTrusted(false); };
  settings_.refreshProfiles();
}

// Undoes what start registered, using the tokens and timers it stored. `started` stays set after
// quit, so stopObserving may be called a second time here and the port has to accept that.
Switcher::~Switcher() {
  for (auto token : startState_.subscriptions) platform_.workspace.unsubscribe(token);
  for (auto timer : startState_.timers) executors_.main.cancel(timer);
  if (expansion_.expandTimer) executors_.main.cancel(*expansion_.expandTimer);
  if (session_.windowEnumerationGate) session_.windowEnumerationGate->cancel();
  if (startState_.started) tracking_.stopObserving();
}

// Teardown runs on each call with false, even if the session was already inactive. The change is
// reported last and only when the value differs, so whoever hears of the end finds the session
// state already cleared.
void Switcher::setActive(bool value) {
  const bool changed = active_ != value;
  active_ = value;
  if (!value) teardown();
  if (changed) onActiveChanged(value);
}

void Switcher::closeSession() {
  setActive(false);
  if (neighbours_.panel) neighbours_.panel->orderOutPanel();
}

// Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
// Teardown leaves the rows in place, so this is what drops them, and only while no session is
// active.
void Switcher::releaseRestingRows() {
  if (active_) return;
  std::vector<WindowItem>().swap(session_.items);
}

// The list is emptied after it is passed on, so a batch is handed to tracking once even when this
// is called again.
void Switcher::rememberUnfinishedBatches() {
  if (!cells_) return;
  for (const WindowBatches& batches : cells_->unremembered) tracking_.rememberWindowBatch(batches);
  cells_->unremembered.clear();
}

// Resets what belongs to one session and must not leak into the next. The rows, the selected index
// and the search state are not touched here.
void Switcher::teardown() {
  session_.currentNotice.reset();
  refresh_.pendingDisplaySelection.reset();
  refresh_.displayRefreshNeedsSelection = false;
  refresh_.spaceRefreshPending = false;
  session_.sessionWindowHistory.clear();
  session_.sessionTrackpadGesture = false;
  session_.trackpadSessionID.reset();
  session_.sessionFastSearch = false;
  if (neighbours_.panel) neighbours_.panel->orderOutMirrors();
  display_.multiDisplayPrimaryID.reset();
  // Drops a finish or a selection that postponeFinish left waiting; otherwise it could be carried
  // out in the next session.
  pending_ = PendingState{};
  partial_.partialFilteredVisible = false;
  partial_.partialFilteredFront.reset();
  partial_.partialFilteredAnchor.reset();
  refresh_.contextMenuTracking = false;
  refresh_.accessibilityRefreshPending = false;
  // Cancelled before the field is cleared so the running enumeration stops at
  // its next step.
  if (session_.windowEnumerationGate) session_.windowEnumerationGate->cancel();
  session_.windowEnumerationGate.reset();
  rememberUnfinishedBatches();
  cancelExpandTimer();
  expansion_.expandTimer.reset();
  if (neighbours_.previews) neighbours_.previews->closeQuickLook();
  if (neighbours_.browserTabs) neighbours_.browserTabs->clearTabPreviews();
}

// The flag is set before any work, so a second call returns at once. Since quit leaves it set,
// start does not run again after quit either.
void Switcher::start() {
  if (startState_.started) return;
  startState_.started = true;
  // Started before the status item is set up, so that menuItem below describes the manager after
  // its start.
  updateManager_.start(paths_.update);
  if (neighbours_.statusItem) {
    neighbours_.statusItem->install("\u21E5");
    const UpdateMenuItem update = updateManager_.menuItem();
    neighbours_.statusItem->showUpdateItem(update.title, update.enabled);
  }
  if (neighbours_.plugins) neighbours_.plugins->loadPlugins();
  // A missing or unreadable setting counts as off. A bridge that fails to start is only logged,
  // and the rest of start goes on.
  if (!startState_.quitting && readBool(preferences_.get("browser.search.keepConnected")).value_or(false) &&
      neighbours_.browserTabs) {
    std::string error;
    neighbours_.browserTabs->startConfiguredBrowserBridge(error);
    if (!error.empty() && platform_.systemLog) platform_.systemLog("Browser tab connection could not be restored");
  }
  // The application already in front is entered by hand, as the workspace is observed only further
  // down. One that yields no key is left out of the recent activations but still has its windows
  // cached and observed.
  if (auto front = platform_.workspace.frontmostApplication()) {
    tracking_.rememberSidebarFrontApp(front);
    if (auto key = RecentApplicationKey::make(*front)) tracking_.recordRecentActivation(*key);
    tracking_.scheduleWindowCacheWarm(front);
    tracking_.observeFocusedWindows(front);
  }
  tracking_.fillWindowCache();
  std::weak_ptr<Switcher> weak = weak_from_this();
  tracking_.observeWorkspace([weak] {
    if (auto self = weak.lock()) self->activeSpaceDidChange();
  });
  // The handler gets a Switcher that is locked for the length of the call. The token is stored so
  // the destructor can unsubscribe.
  auto subscribe = [&](WorkspaceNotification kind, std::function<void(Switcher&)> handler) {
    startState_.subscriptions.push_back(platform_.workspace.subscribe(kind, [weak, handler](const WorkspaceEvent&) {
      if (auto self = weak.lock()) handler(*self);
    }));
  };
  subscribe(WorkspaceNotification::themeDidChange, [](Switcher& self) {
    // Taken weakly again, since the Switcher may go during the 0.1 seconds before the delayed
    // call.
    std::weak_ptr<Switcher> later = self.weak_from_this();
    self.executors_.main.postAfter(0.1, [later] {
      if (auto s = later.lock()) s->themeDidChange();
    });
  });
  subscribe(WorkspaceNotification::accessibilityDisplayOptionsDidChange,
            [](Switcher& self) { self.refreshAccessibilityDisplay(); });
  subscribe(WorkspaceNotification::screenParametersDidChange, [](Switcher& self) { self.screenParametersDidChange(); });
  subscribe(WorkspaceNotification::windowSpacesDidChange, [](Switcher& self) { self.windowSpacesDidChange(); });
  subscribe(WorkspaceNotification::windowStatesDidChange, [](Switcher& self) { self.windowStatesDidChange(); });
  // Asked once with the prompt; every operation that needs it tests again.
  platform_.accessibility.isProcessTrusted(true);
  if (neighbours_.eventTap) neighbours_.eventTap->installTap();
  startTimers();
}

// The flag goes first, so it already holds while the session is torn down. Subscriptions and
// timers stay registered until the destructor.
void Switcher::quit() {
  startState_.quitting = true;
  setActive(false);
  if (neighbours_.activation) neighbours_.activation->cancelPendingActivation();
  if (startState_.started) tracking_.stopObserving();
}

// Each timer handle is stored for the destructor to cancel, and each job locks the Switcher before
// it runs.
void Switcher::startTimers() {
  std::weak_ptr<Switcher> weak = weak_from_this();
  auto every = [&](double interval, std::function<void(Switcher&)> job) {
    startState_.timers.push_back(executors_.main.addTimer(interval, true, false, [weak, job] {
      if (auto self = weak.lock()) job(*self);
    }));
  };
  // A tap found unhealthy is installed again, so a lost one is noticed within about two seconds; a
  // healthy one only retakes its shortcuts.
  every(2.0, [](Switcher& s) {
    if (!s.neighbours_.eventTap) return;
    if (!s.neighbours_.eventTap->tapHealthy())
      s.neighbours_.eventTap->installTap();
    else
      s.neighbours_.eventTap->retakeShortcuts();
  });
  // The once-a-second jobs share one timer: timers of their own, started
  // microseconds apart, each woke the idle program once a second.
  every(1.0, [](Switcher& s) {
    if (s.neighbours_.previews) s.neighbours_.previews->refreshPreviews();
    if (s.neighbours_.browserTabs) s.neighbours_.browserTabs->scheduleBrowserTabPreview();
    if (s.neighbours_.previews) s.neighbours_.previews->updateQuickLook(true);
    if (s.neighbours_.settingsWindow) s.neighbours_.settingsWindow->refreshPermissionStatus();
  });
  every(10.0, [](Switcher& s) {
    if (auto front = s.platform_.workspace.frontmostApplication()) {
      s.tracking_.warmWindowCache(front);
      s.tracking_.observeFocusedWindows(front);
    }
  });
  every(3.0, [](Switcher& s) { s.tracking_.warmNextBackgroundApp(); });
}

// Only the "system" theme follows the desktop's, so a session drawn with another theme is left as
// it is.
void Switcher::themeDidChange() {
  if (active_ && neighbours_.panel && neighbours_.panel->switcherTheme() == "system") render();
}

void Switcher::refreshAccessibilityDisplay() {
  if (active_) {
    // A redraw is put off while a context menu is open; contextMenuDidClose reports the waiting
    // refresh afterwards. The sidebar and Quick Look below do not wait.
    if (refresh_.contextMenuTracking)
      refresh_.accessibilityRefreshPending = true;
    else
      render();
  }
  if (neighbours_.sidebar && neighbours_.sidebar->panelVisible()) neighbours_.sidebar->refreshAppearance();
  if (neighbours_.previews) neighbours_.previews->refreshQuickLookAppearance();
}

void Switcher::screenParametersDidChange() {
  if (neighbours_.settingsWindow) neighbours_.settingsWindow->refreshDisplayChoices();
  // The refresh is tried only in an active session, and when it returns true the redraw here is
  // skipped.
  if (active_ && !refreshDisplayFilteredSessionIfNeeded()) {
    // The notice is drawn directly, because render would drop it as soon as loaded rows exist.
    if (session_.currentNotice) {
      renderNoticeOne(*session_.currentNotice);
      renderMirrors(expansion_.renderedExpandedPID, session_.currentNotice);
    } else {
      render();
    }
  }
  if (neighbours_.sidebar && neighbours_.sidebar->panelVisible()) neighbours_.sidebar->screenParametersChanged();
}

void Switcher::render() {
  // A notice stands only while there is nothing to list: with windows loaded and three rows it is
  // dropped and the rows are drawn, with windows loaded and no rows it stays.
  if (session_.currentNotice && (!session_.windowsLoaded || session_.items.empty())) {
    renderNoticeOne(*session_.currentNotice);
    renderMirrors(expansion_.renderedExpandedPID, session_.currentNotice);
    return;
  }
  session_.currentNotice.reset();
  if (neighbours_.panel) {
    // The mirrors compare against what was shown before this render.
    const std::optional<int32_t> previousExpansion = expansion_.renderedExpandedPID;
    neighbours_.panel->drawRows(*this);
    neighbours_.panel->drawMirrors(previousExpansion, std::nullopt);
  }
  // A panel that records the drawn expansion itself is left to do so. Otherwise it is noted here,
  // after drawing, so that the next render can pass it to the mirrors as the previous one.
  if (!neighbours_.panel || !neighbours_.panel->recordsDrawnExpansion())
    expansion_.renderedExpandedPID = expansion_.expandedPID;
}

void Switcher::renderNoticeOne(const std::string& notice) {
  if (neighbours_.panel) neighbours_.panel->drawNotice(notice);
}

// Stores the notice before drawing it, so that a later render or a change of screens can show it
// again. renderNoticeOne only draws and stores nothing.
void Switcher::renderNotice(const std::string& notice) {
  session_.currentNotice = notice;
  renderNoticeOne(notice);
  renderMirrors(expansion_.renderedExpandedPID, session_.currentNotice);
}

void Switcher::renderMirrors(std::optional<int32_t> previousExpansion, const std::optional<std::string>& notice) {
  if (neighbours_.panel) neighbours_.panel->drawMirrors(previousExpansion, notice);
}

void Switcher::writeDiagnostic(const std::string& line) const {
  if (startState_.diagnostics && platform_.writeError) platform_.writeError(line);
}

void Switcher::showStatusToast(const std::string& message) {
  // Tests read what the user was told from standard error.
  writeDiagnostic("Velkor toast: " + message + "\n");
  if (neighbours_.panel) neighbours_.panel->showStatusToast(message);
}

// An empty `tab` clears the selection, and the preview is scheduled in that case too.
void Switcher::setSelectedBrowserTab(std::optional<BrowserBridgeSelection> tab) {
  search_.selectedBrowserTab = std::move(tab);
  if (neighbours_.browserTabs) neighbours_.browserTabs->scheduleBrowserTabPreview();
}

void Switcher::chooseRow(int index) {
  session_.index = index;
  refresh_.displayRefreshNeedsSelection = false;
  // While the list is still partial, the chosen row becomes the anchor and the waiting steps are
  // dropped. postponeFinish needs both to take the row as the user's own choice. The index must
  // name an existing row here.
  if (partial_.partialFilteredVisible && !session_.windowsLoaded) {
    partial_.partialFilteredAnchor = session_.items[static_cast<size_t>(index)];
    pending_.pendingFrontmostSteps = 0;
  }
}

void Switcher::postponeFinish() {
  const auto& items = session_.items;
  // Only a row the user pointed at is committed as it is; a selection that the
  // rows read so far implied is chosen again over the complete list.
  const auto& anchor = partial_.partialFilteredAnchor;
  // The anchor must still lead to the selected row: if it is found at 2 while the index is 4, the
  // selection has moved on and is not kept.
  if (partial_.partialFilteredVisible && !search_.searching && session_.index >= 0 &&
      static_cast<size_t>(session_.index) < items.size() && anchor && pending_.pendingFrontmostSteps == 0 &&
      preservedWindowSelection(*anchor, items) == session_.index) {
    // The row itself is kept, not its index, because positions can shift when the remaining rows
    // arrive.
    pending_.pendingFilteredSelection = items[static_cast<size_t>(session_.index)];
  }
  // Set in either case: without a kept row the finish still waits, and the selection is made over
  // the complete list.
  pending_.pendingFrontmostFinish = true;
}

// Only marks the session and stores the text; matches come in through applySearchMatches.
void Switcher::startFastSearch(const std::string& modifier, std::string text) {
  session_.sessionFastSearch = true;
  session_.sessionFastSearchModifier = modifier;
  session_.sessionPersistent = false;
  search_.searchText = std::move(text);
}

// Returns whether a window matched, which is not the same as searchMatched: with no windows and
// two tabs it returns false, sets searchMatched to true and leaves the selected index alone.
bool Switcher::applySearchMatches(std::vector<int> matches, const std::vector<BrowserBridgeResult>& tabs,
                                  bool preservingSelection, const std::optional<BrowserBridgeSelection>& preferredTab) {
  search_.searchMatches = std::move(matches);
  // Switched on by the first tabs that arrive; a later call without tabs does not switch it off.
  if (!tabs.empty()) search_.combinedSearchVisible = true;
  // Reads the stored matches, as `matches` was moved from above.
  search_.combinedSearch.replace(search_.searchMatches, tabs, preservingSelection, preferredTab);
  if (search_.searchMatches.empty()) {
    search_.searchMatched = !tabs.empty();
    return false;
  }
  session_.index = search_.searchMatches.front();
  search_.searchMatched = true;
  return true;
}

void Switcher::selectSearchWindow(int index) {
  session_.index = index;
  if (!search_.searching || !search_.combinedSearchVisible) return;
  auto& combined = search_.combinedSearch;
  // Combined rows can hold windows and tabs together, so the position differs from the window's
  // index: window 4 may stand in combined row 1. If no row carries the index, the combined
  // selection stays where it was.
  for (size_t r = 0; r < combined.rows.size(); ++r) {
    const auto* window = std::get_if<SwitcherSearchWindow>(&combined.rows[r]);
    if (window && window->index == index) {
      combined.selected = static_cast<int>(r);
      combined.invalidatedTab = false;
      break;
    }
  }
}

// With an application row the count stays the same and the row is replaced in place; without one,
// the rows behind it move up by one. session_.index is not adjusted here.
void Switcher::removeClosedWindowRow(size_t index, std::optional<WindowItem> applicationRow) {
  auto& rows = session_.items;
  if (index >= rows.size()) return;
  if (applicationRow) {
    rows[index] = std::move(*applicationRow);
  } else {
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
  }
}

void Switcher::markRowMinimized(size_t index) {
  if (index < session_.items.size()) session_.items[index].minimized = true;
}

void Switcher::removeRows(const std::vector<size_t>& indices) {
  auto gone = indices;
  std::sort(gone.begin(), gone.end());
  // Duplicates have to go: {4, 1, 4} becomes {1, 4}, and erasing position 4 twice would also take
  // the row that moved up into it.
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  auto& rows = session_.items;
  // From the back, so the earlier positions still name their rows.
  for (auto it = gone.rbegin(); it != gone.rend(); ++it)
    if (*it < rows.size()) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*it));
}

// Hands back one waiting refresh for the caller to carry out, a space refresh before an
// accessibility one. The returned refresh has its flag cleared, so it is reported once.
Switcher::WaitingRefresh Switcher::contextMenuDidClose() {
  refresh_.contextMenuTracking = false;
  if (refresh_.spaceRefreshPending) {
    refresh_.spaceRefreshPending = false;
    return WaitingRefresh::space;
  }
  if (refresh_.accessibilityRefreshPending) {
    refresh_.accessibilityRefreshPending = false;
    return WaitingRefresh::accessibility;
  }
  return WaitingRefresh::none;
}

}  // namespace velkor
