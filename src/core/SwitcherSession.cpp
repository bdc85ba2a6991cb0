// Opening a session, its background list and the rows it delivers.
#include <algorithm>
#include <mutex>

#include "core/Switcher.h"
#include "core/SwitcherTrackingHost.h"
#include "foundation/Text.h"
#include "model/ApplicationOrder.h"
#include "model/WindowRecency.h"
#include "platform/PreferenceReaders.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

namespace {

int windowRowCount(const std::vector<WindowItem>& rows, int32_t pid) {
  return static_cast<int>(std::count_if(rows.begin(), rows.end(),
                                        [&](const WindowItem& r) { return r.pid() == pid && r.representsWindow(); }));
}

int wrap(int value, int n) { return ((value % n) + n) % n; }

// The session readers' finished batches on their way to the main thread.
struct BatchMailbox {
  std::mutex mutex;
  std::vector<SessionApplicationBatch> ready;
  bool posted = false;  // a task to take them is waiting on the main loop
};

std::vector<WindowItem> concatenatedRows(const std::vector<std::vector<WindowItem>>& batches) {
  size_t count = 0;
  for (const auto& b : batches) count += b.size();
  std::vector<WindowItem> rows;
  rows.reserve(count);
  for (const auto& b : batches) rows.insert(rows.end(), b.begin(), b.end());
  return rows;
}

bool sameRowTarget(const WindowItem& waiting, const WindowItem& row) {
  if (waiting.app != row.app || waiting.processIdentity != row.processIdentity) return false;
  if (!waiting.window || !row.window || !axEqual(waiting.window, row.window)) return false;
  return !waiting.serverWindowID || (row.serverWindowID && *row.serverWindowID == *waiting.serverWindowID);
}

}  // namespace

std::string Switcher::effectiveLayout() const {
  if (active_ && session_.sessionLayoutOverride) return *session_.sessionLayoutOverride;
  return readString(preferences_.get("switcherLayout")).value_or("apps");
}

bool Switcher::windowLayoutInForce() const {
  if (!settings_.featureEnabled(FeatureId::layouts)) return false;
  const std::string layout = effectiveLayout();
  return layout == "windows" || layout == "sidebar" || layout == "grid";
}

std::optional<int32_t> Switcher::rowPID(int position) const {
  if (position < 0 || position >= static_cast<int>(session_.items.size())) return std::nullopt;
  return session_.items[static_cast<size_t>(position)].pid();
}

bool Switcher::begin(const SwitcherProfile& profile, SessionOpening opening) {
  // Refusals come before anything of the previous session is touched.
  if (refuseSession(profile, opening.reportMissingPermission)) return false;
  dropPreviousSession();
  // Filters and the display choice are read once, so the session sees one
  // consistent set even if the settings change meanwhile.
  const AppFilters filters = settings_.appFilters();
  session_.sessionExcludedWindowTitles = settings_.excludedWindowTitles();
  const RunningApplicationRef front = platform_.workspace.frontmostApplication();
  const std::optional<std::string> displayChoice = readString(preferences_.get("displayID"));
  display_.sessionFrontWindowDisplayID.reset();
  if (displayChoice == "__front_window__" && neighbours_.panel)
    display_.sessionFrontWindowDisplayID = neighbours_.panel->frontWindowDisplayID(front);
  const std::vector<RunningApplicationRef> apps = sessionApplications(profile, filters, front);
  // All-displays mode keeps the interaction on the switcher's display.
  const std::optional<Screen> screen = neighbours_.panel ? neighbours_.panel->switcherScreen() : std::nullopt;
  display_.multiDisplayPrimaryID.reset();
  display_.interactionDisplayID.reset();
  if (displayChoice == "__all__" && screen) {
    display_.multiDisplayPrimaryID = displayID(*screen);
    display_.interactionDisplayID = displayID(*screen);
  }
  resetSession(profile, opening, front);
  std::vector<std::vector<WindowItem>> placeholders = placeholderRows(apps);
  if (apps.empty()) {
    completeEmptySession();
    return true;
  }
  goActive(profile, apps, front, opening.reverse, std::move(placeholders));
  return true;
}

bool Switcher::refuseSession(const SwitcherProfile& profile, bool reportMissingPermission) {
  if (!accessibilityTrusted || !accessibilityTrusted()) {
    if (reportMissingPermission && neighbours_.settingsWindow) neighbours_.settingsWindow->showPermissions();
    return true;
  }
  if (profile.searchOnOpen && !settings_.featureEnabled(FeatureId::search)) {
    showStatusToast("Enable the Search plugin to use this profile.");
    return true;
  }
  return false;
}

void Switcher::dropPreviousSession() {
  // The previous session's reads, moves and activations must not land in this one.
  if (session_.windowEnumerationGate) session_.windowEnumerationGate->cancel();
  session_.windowEnumerationGate.reset();
  if (neighbours_.activation) {
    neighbours_.activation->cancelDisplayMove();
    neighbours_.activation->cancelPendingActivation();
  }
  refresh_.pendingDisplaySelection.reset();
  refresh_.displayRefreshNeedsSelection = false;
}

std::vector<RunningApplicationRef> Switcher::sessionApplications(const SwitcherProfile& profile,
                                                                 const AppFilters& filters,
                                                                 const RunningApplicationRef& front) {
  // Only applications the user can switch to, in the profile's order.
  const bool accessoryAllowed = settings_.includeAccessoryApps();
  std::vector<RunningApplicationRef> apps;
  for (const auto& app : platform_.workspace.runningApplications()) {
    if (!TrackedApplication::passesPolicyFilter(*app, accessoryAllowed)) continue;
    if (app->isTerminated() || app->processIdentifier() == platform_.ownPID) continue;
    const std::string bundle = app->bundleIdentifier().value_or("");
    if (std::find(filters.excluded.begin(), filters.excluded.end(), bundle) != filters.excluded.end()) continue;
    if (profile.excludedApps.count(bundle)) continue;
    if (profile.appScope == "frontmost" && (!front || app != front)) continue;
    apps.push_back(app);
  }
  ApplicationOrderInputs orderInputs{filters.pinned, tracking_.recent(), platform_.dock, {}};
  return orderedApplications(apps, front, profile.sortOrder, orderInputs);
}

void Switcher::resetSession(const SwitcherProfile& profile, const SessionOpening& opening,
                            const RunningApplicationRef& front) {
  // A fresh identifier makes every late result of the old session stale.
  session_.sessionID = Uuid::random();
  pending_ = PendingState{};
  session_.windowsLoaded = false;
  refresh_.rowStatesStale = false;
  session_.filterUnknownCount = 0;
  search_.searching = profile.searchOnOpen;
  session_.actionShortcutPending = false;
  search_.searchText.clear();
  search_.searchMatches.clear();
  search_.searchMatched = true;
  search_.combinedSearchVisible = false;
  setSelectedBrowserTab(std::nullopt);
  expansion_.manuallyCollapsedPID.reset();
  browserWindows_ = BrowserWindowState{};
  session_.sessionPersistent = readBool(preferences_.get("persistentSwitcher")).value_or(false);
  partial_.partialFilteredVisible = false;
  partial_.partialFilteredFront = front;
  partial_.partialFilteredReverse = opening.reverse;
  partial_.partialFilteredAnchor.reset();
  partial_.partialSpaceRevision = Uuid::random();
  session_.sessionScrollGesture = opening.trigger == SessionTrigger::scroll;
  session_.sessionTrackpadGesture = opening.trigger == SessionTrigger::trackpad;
  session_.sessionFastSearch = false;
  session_.sessionFastSearchModifier.reset();
  session_.sessionProfile = profile;
  session_.sessionModifier = profile.modifiers;
  session_.sessionTriggerKey = profile.key;
  if (profile.layout == "appsOnly")
    session_.sessionLayoutOverride = "apps";
  else if (profile.layout == "apps" || profile.layout == "windows" || profile.layout == "grid" ||
           profile.layout == "sidebar")
    session_.sessionLayoutOverride = profile.layout;
  else
    session_.sessionLayoutOverride.reset();
  session_.persistentCommandReleased = false;
  if (neighbours_.previews) neighbours_.previews->resetSessionPreviews();
  session_.sessionWindowHistory = tracking_.recentWindows();
}

std::vector<std::vector<WindowItem>> Switcher::placeholderRows(const std::vector<RunningApplicationRef>& apps) {
  // One placeholder row per application draws the panel at once; the
  // windows replace them as they are read.
  std::vector<std::vector<WindowItem>> placeholders(apps.size());
  for (size_t i = 0; i < apps.size(); ++i) {
    const auto& app = apps[i];
    // Narrower than the session's own rule: an accessory application often
    // has no window at all, and a placeholder would show a row for it that
    // vanishes once its windows are read.
    if (app->activationPolicy() != ActivationPolicy::regular) continue;
    WindowItem row;
    row.app = app;
    row.title = app->localizedName().value_or("Application");
    if (app->processIdentifier() < 1) row.placeholderPID = placeholderPID(i);
    placeholders[i].push_back(std::move(row));
  }
  // The last session's rows are freed once this press is served: with
  // hundreds of windows that took a good part of a millisecond before the map.
  if (!session_.items.empty())
    executors_.main.post([old = std::make_shared<std::vector<WindowItem>>(std::move(session_.items))] {});
  session_.items.clear();
  session_.items.reserve(apps.size());
  for (const auto& list : placeholders) session_.items.insert(session_.items.end(), list.begin(), list.end());
  return placeholders;
}

// The filter display is read once the session is active: the screen of the
// front window counts only for an active session.
std::optional<Screen> Switcher::recordFilterDisplay() {
  std::optional<Screen> screen = neighbours_.panel ? neighbours_.panel->switcherScreen() : std::nullopt;
  refresh_.sessionFilterDisplayID.reset();
  refresh_.sessionFilterDisplayFrame.reset();
  if (screen) {
    refresh_.sessionFilterDisplayID = displayID(*screen);
    refresh_.sessionFilterDisplayFrame = screen->frame;
  }
  return screen;
}

// Nothing to read: the session is complete with its notice.
void Switcher::completeEmptySession() {
  session_.windowsLoaded = true;
  setActive(true);
  recordFilterDisplay();
  session_.currentNotice = noMatchesNotice;
  renderNoticeOne(noMatchesNotice);
  renderMirrors(expansion_.renderedExpandedPID, session_.currentNotice);
  if (onSessionComplete) onSessionComplete();
}

// Tab has already been pressed once: start on the next application.
int Switcher::startRow(const SwitcherProfile& profile, const RunningApplicationRef& front, bool reverse) const {
  const int n = static_cast<int>(session_.items.size());
  int start = 0;
  if (profile.sortOrder == "alphabetical" || profile.sortOrder == "dock") {
    std::optional<int> found;
    for (int i = 0; i < n && front; ++i)
      if (session_.items[static_cast<size_t>(i)].app == front) {
        found = i;
        break;
      }
    if (n > 0) start = found ? (reverse ? (*found + n - 1) % n : (*found + 1) % n) : (reverse ? n - 1 : 0);
  } else if (n >= 2) {
    start = reverse ? n - 1 : 1;
  }
  return start;
}

void Switcher::goActive(const SwitcherProfile& profile, const std::vector<RunningApplicationRef>& apps,
                        const RunningApplicationRef& front, bool reverse,
                        std::vector<std::vector<WindowItem>> placeholders) {
  expansion_.expandedPID.reset();
  expansion_.renderedExpandedPID.reset();
  const int n = static_cast<int>(session_.items.size());
  const int start = startRow(profile, front, reverse);
  session_.index = start;
  // The new gate before going active, so teardown can always cancel it.
  session_.windowEnumerationGate = std::make_shared<WindowEnumerationGate>();
  setActive(true);
  // Tabs are read alongside the windows, not after them.
  if (neighbours_.browserTabs) {
    neighbours_.browserTabs->refreshBridge();
    neighbours_.browserTabs->refreshSafariSearch(false);
  }
  const bool usesRecency = settings_.sessionUsesWindowRecency();
  // The window server's frames are top-left based: the filter compares them
  // against the display in the same coordinates.
  const std::optional<Screen> screen = recordFilterDisplay();
  std::optional<Rect> displayRect;
  if (screen) displayRect = platform_.screens.space().toServer(screen->frame);
  // The window list runs off the main thread; the front application and the
  // start row are read first.
  SessionWindowListInputs inputs;
  inputs.profile = profile;
  inputs.gate = session_.windowEnumerationGate;
  inputs.progressiveFiltering =
      (profile.windowFilter == "minimized" || profile.windowFilter == "visible" || profile.windowFilter == "onScreen" ||
       profile.windowFilter == "currentDisplay" || profile.windowFilter == "currentSpace" ||
       (profile.windowFilter == "all" && !session_.sessionExcludedWindowTitles.empty())) &&
      profile.appScope == "all" && !usesRecency;
  auto positionOf = [&](const RunningApplicationRef& app) -> std::optional<int> {
    for (size_t i = 0; i < apps.size(); ++i)
      if (apps[i] == app) return static_cast<int>(i);
    return std::nullopt;
  };
  if (start >= 0 && start < n)
    if (auto p = positionOf(session_.items[static_cast<size_t>(start)].app)) inputs.priority.push_back(*p);
  if (front)
    if (auto p = positionOf(front)) inputs.priority.push_back(*p);
  inputs.apps = apps;
  inputs.excludedWindowTitles = session_.sessionExcludedWindowTitles;
  inputs.filterDisplayFrame = displayRect;
  inputs.session = session_.sessionID;
  inputs.partialSpaceRevision = partial_.partialSpaceRevision;
  inputs.rememberedWindows = tracking_.rememberedWindows();
  inputs.windowHistory = session_.sessionWindowHistory;
  inputs.readDocuments = settings_.featureEnabled(FeatureId::search) &&
                         readBool(preferences_.get(SettingsKey::rememberChoices)).value_or(false) &&
                         readBool(preferences_.get(SettingsKey::persistDocuments)).value_or(false);
  inputs.reverse = reverse;
  inputs.frontmost = front;
  inputs.diagnostics = startState_.diagnostics;
  // The list's first read goes out before the panel's map: over many windows
  // the map keeps the server busy, and the read would wait behind it.
  platform_.windowServer.prepareWindowList();
  // Placeholders are only drawn when the window list cannot reorder or drop
  // them; otherwise a notice shows until the windows are in.
  if (profile.windowFilter == "all" && profile.appScope == "all" && session_.sessionExcludedWindowTitles.empty() &&
      !session_.items.empty() && !usesRecency) {
    render();
  } else {
    session_.currentNotice = findingNotice;
    renderNoticeOne(findingNotice);
    renderMirrors(expansion_.renderedExpandedPID, session_.currentNotice);
  }
  // The list starts once the panel is drawn and mapped: started sooner, its
  // reads of every window (after many changes) reached the display server
  // first, and the server answered them all before it mapped the panel.
  startSessionWindowList(std::move(inputs), std::move(placeholders));
}

void Switcher::startSessionWindowList(SessionWindowListInputs inputs,
                                      std::vector<std::vector<WindowItem>> placeholders) {
  rememberUnfinishedBatches();
  // The last session's cells go after this turn too: the list is started first.
  if (cells_) executors_.main.post([old = std::move(cells_)] {});
  cells_ = std::make_shared<SessionCells>();
  cells_->rowsSoFar.resize(placeholders.size());
  cells_->placeholders = std::move(placeholders);
  std::weak_ptr<Switcher> weak = weak_from_this();
  MainLoop& main = executors_.main;
  SessionWindowListServices services{
      platform_.accessibility, platform_.windowServer,    platform_.kernel,     platform_.workspace,
      platform_.spaces,        executors_.parallelMap(4), platform_.writeError, [weak] { return !weak.expired(); }};
  // Taken before any read of the list: a change after it makes the next count differ.
  const std::optional<uint64_t> changeCount = platform_.windowServer.changeCount();
  executors_.userInitiated.post([weak, &main, changeCount, inputs = std::move(inputs), services = std::move(services)] {
    const Uuid session = inputs.session;
    const Uuid revision = inputs.partialSpaceRevision;
    const WindowEnumerationGateRef gate = inputs.gate;
    // Batches wait in the mailbox; one main-loop task takes all that are in
    // when it runs, so the rows are drawn once for them, not once each.
    auto mailbox = std::make_shared<BatchMailbox>();
    auto result = runSessionWindowList(inputs, services, [&](SessionApplicationBatch batch) {
      {
        std::lock_guard lock(mailbox->mutex);
        mailbox->ready.push_back(std::move(batch));
        if (mailbox->posted) return;
        mailbox->posted = true;
      }
      main.post([weak, mailbox, session, revision, gate] {
        std::vector<SessionApplicationBatch> batches;
        {
          std::lock_guard lock(mailbox->mutex);
          batches.swap(mailbox->ready);
          mailbox->posted = false;
        }
        if (auto self = weak.lock()) self->applySessionApplicationBatches(std::move(batches), session, revision, gate);
      });
    });
    if (!result) return;
    result->changeCount = changeCount;
    main.post([weak, result = std::move(*result)]() mutable {
      if (auto self = weak.lock()) self->applyCompletedWindowList(std::move(result));
    });
  });
}

void Switcher::applySessionApplicationBatches(std::vector<SessionApplicationBatch> batches, const Uuid& sessionID,
                                              const Uuid& revision, const WindowEnumerationGateRef& gate) {
  if (gate->isCancelled() || !active_ || session_.sessionID != sessionID || !cells_) return;
  const SwitcherProfile profile = session_.sessionProfile.value_or(SwitcherProfile{});
  const bool unfilteredRows = profile.windowFilter == "all" && profile.appScope == "all" &&
                              session_.sessionExcludedWindowTitles.empty() && !settings_.sessionUsesWindowRecency();
  bool filteredIn = false, unfilteredIn = false;
  for (SessionApplicationBatch& batch : batches) {
    if (batch.position >= cells_->placeholders.size()) continue;
    if (!batch.batch.empty()) cells_->unremembered.push_back(std::move(batch.batch));
    if (batch.progressiveFiltering) {
      const bool stale = !batch.spacesUnchanged ||
                         (profile.windowFilter == "currentSpace" && partial_.partialSpaceRevision != revision);
      if (stale) {
        cells_->stopped = true;
        if (partial_.partialFilteredVisible && !pending_.pendingFrontmostFinish) {
          partial_.partialFilteredVisible = false;
          partial_.partialFilteredAnchor.reset();
          session_.items.clear();
          expansion_.expandedPID.reset();
          session_.currentNotice = findingNotice;
          renderNoticeOne(findingNotice);
          renderMirrors(expansion_.renderedExpandedPID, session_.currentNotice);
        }
      }
      if (cells_->stopped) continue;
      cells_->rowsSoFar[batch.position] = std::move(batch.filtered);
      filteredIn = true;
      continue;
    }
    if (unfilteredRows) {
      cells_->placeholders[batch.position] = std::move(batch.unfiltered);
      ++cells_->placeholdersReplaced;
      unfilteredIn = true;
    }
  }
  if (filteredIn && !cells_->stopped) applyPartialFilteredBatches(cells_->rowsSoFar, sessionID);
  // With the last application's rows in, the completed list follows at once
  // with the same rows: a draw of them now would only hold it up.
  if (unfilteredIn && cells_->placeholdersReplaced < cells_->placeholders.size())
    applyPartialWindowBatches(cells_->placeholders, sessionID);
}

void Switcher::replaceRememberedWindowBatches(const WindowBatches& batches) {
  tracking_.replaceRememberedWindows(batches);
}

std::vector<WindowItem> Switcher::prioritizeWindowRows(std::vector<WindowItem> rows) const {
  const auto& profile = session_.sessionProfile;
  if (profile && profile->sortWindowTitles && windowLayoutInForce()) {
    std::stable_sort(rows.begin(), rows.end(), [](const WindowItem& a, const WindowItem& b) {
      return Text::localizedStandardCompare(a.title, b.title) < 0;
    });
  } else if (settings_.sessionUsesWindowRecency()) {
    rows = windowsAcrossAppsByRecentUse(rows, session_.sessionWindowHistory);
  }
  if (profile && profile->windowOrder == "visibleFirst") {
    std::stable_partition(rows.begin(), rows.end(),
                          [](const WindowItem& r) { return r.minimized != true && !r.app->isHidden(); });
  }
  return rows;
}

void Switcher::applyPartialWindowBatches(const std::vector<std::vector<WindowItem>>& batches, const Uuid& sessionID) {
  if (!active_ || session_.windowsLoaded || session_.sessionID != sessionID) return;
  auto [selected, combined] = windowSelectionForRefresh();
  auto concatenated = concatenatedRows(batches);
  auto rows = prioritizeWindowRows(std::move(concatenated));
  if (rows.empty()) return;
  int newIndex = 0;
  if (selected) {
    if (auto found = preservedWindowSelection(*selected, rows))
      newIndex = *found;
    else if (!combined)
      return;  // keep what the panel shows; a later batch brings the rows
  }
  session_.items = std::move(rows);
  session_.index = newIndex;
  if (search_.searching) {
    if (neighbours_.search) neighbours_.search->updateSearch(search_.combinedSearch.shouldPreserveTabSelection());
    restoreSearchWindowAfterRefresh(selected, combined);
  } else {
    render();
    scheduleExpansion();
  }
}

void Switcher::applyPartialFilteredBatches(const std::vector<std::vector<WindowItem>>& batches, const Uuid& sessionID) {
  if (!active_ || session_.windowsLoaded || session_.sessionID != sessionID || search_.searching ||
      pending_.pendingFrontmostFinish || refresh_.pendingDisplaySelection)
    return;
  auto concatenated = concatenatedRows(batches);
  auto rows = prioritizeWindowRows(std::move(concatenated));
  if (rows.empty()) return;
  const std::optional<int32_t> previous = rowPID(session_.index);
  session_.items = std::move(rows);
  if (expansion_.expandedPID && windowRowCount(session_.items, *expansion_.expandedPID) < 2)
    expansion_.expandedPID.reset();
  partial_.partialFilteredVisible = true;
  session_.currentNotice.reset();
  updatePartialFilteredSelection(previous);
}

int Switcher::filteredBaseIndex(const std::vector<int>& visible, const RunningApplicationRef& front,
                                bool reverse) const {
  const int n = static_cast<int>(visible.size());
  if (partial_.partialFilteredAnchor) {
    if (auto row = preservedWindowSelection(*partial_.partialFilteredAnchor, session_.items)) {
      auto at = std::find(visible.begin(), visible.end(), *row);
      if (at != visible.end()) return static_cast<int>(at - visible.begin());
    }
  }
  auto ofFront = [&](int i) {
    return session_.items[static_cast<size_t>(visible[static_cast<size_t>(i)])].app == front;
  };
  std::optional<int> first;
  if (front)
    for (int i = 0; i < n && !first; ++i)
      if (ofFront(i)) first = i;
  if (!first) return reverse ? n - 1 : 0;
  // Opened into a row per window (the rows so far selected it), the
  // frontmost application is still one step: forward counts from its last.
  int last = *first;
  const bool flat = settings_.windowListLayout() || settings_.windowGridLayout();
  while (!flat && last + 1 < n && ofFront(last + 1)) ++last;
  return reverse ? (*first + n - 1) % n : (last + 1) % n;
}

void Switcher::updatePartialFilteredSelection(std::optional<int32_t> previousPID) {
  if (!active_ || session_.windowsLoaded || !partial_.partialFilteredVisible || search_.searching) return;
  const auto visible = visibleIndices();
  if (visible.empty()) return;
  const int n = static_cast<int>(visible.size());
  std::optional<int32_t> previous = previousPID ? previousPID : rowPID(session_.index);
  const int base = filteredBaseIndex(visible, partial_.partialFilteredFront, partial_.partialFilteredReverse);
  session_.index = visible[static_cast<size_t>(wrap(base + pending_.pendingFrontmostSteps, n))];
  const WindowItem& row = session_.items[static_cast<size_t>(session_.index)];
  // The rows so far may still lack applications that come between the
  // frontmost one and this row, so this row is no choice: the steps keep
  // counting from the frontmost application (or from a row the user pointed
  // at) until the list is complete, as they do over an unfiltered list.
  if (!previous || row.pid() != *previous) expansion_.resetForOtherApplication();
  render();
  scheduleExpansion();
}

void Switcher::restoreSearchWindowAfterRefresh(const std::optional<WindowItem>& previous, bool combined) {
  if (!previous) return;
  std::optional<int> found;
  auto unique = [&](auto predicate) -> std::optional<int> {
    std::optional<int> hit;
    for (size_t i = 0; i < session_.items.size(); ++i) {
      if (!predicate(session_.items[i])) continue;
      if (hit) return std::nullopt;
      hit = static_cast<int>(i);
    }
    return hit;
  };
  if (combined && previous->coldCandidate) {
    found = unique([&](const WindowItem& r) {
      return r.processIdentity == previous->processIdentity && r.serverWindowID &&
             *r.serverWindowID == previous->coldCandidate->id;
    });
  } else if (combined && previous->window) {
    found = unique([&](const WindowItem& r) {
      return r.app == previous->app && r.processIdentity == previous->processIdentity && r.window &&
             axEqual(r.window, previous->window) &&
             (!r.serverWindowID || !previous->serverWindowID || *r.serverWindowID == *previous->serverWindowID);
    });
  } else {
    found = preservedWindowSelection(*previous, session_.items);
  }
  const bool matched = found && std::find(search_.searchMatches.begin(), search_.searchMatches.end(), *found) !=
                                    search_.searchMatches.end();
  if (!matched) {
    if (combined) {
      search_.combinedSearch.selected = -1;
      search_.combinedSearch.invalidatedTab = true;
    }
    render();
    return;
  }
  session_.index = *found;
  if (combined) {
    auto& rows = search_.combinedSearch.rows;
    for (size_t i = 0; i < rows.size(); ++i) {
      auto* w = std::get_if<SwitcherSearchWindow>(&rows[i]);
      if (w && w->index == *found) {
        search_.combinedSearch.selected = static_cast<int>(i);
        search_.combinedSearch.invalidatedTab = false;
        break;
      }
    }
  }
  const int32_t pid = session_.items[static_cast<size_t>(*found)].pid();
  if (active_ && settings_.appsOnlyLayout())
    expansion_.expandedPID.reset();
  else if (windowLayoutInForce() && effectiveLayout() == "grid")
    expansion_.expandedPID = pid;
  else
    expansion_.expandedPID = windowRowCount(session_.items, pid) >= 2 ? std::optional<int32_t>(pid) : std::nullopt;
  render();
}

void Switcher::applyCompletedWindowList(SessionWindowListResult result) {
  // A stale or cancelled result leaves windowsLoaded as it was.
  const bool loadedBefore = session_.windowsLoaded;
  completeWindowList(std::move(result));
  if (!loadedBefore && session_.windowsLoaded && onSessionComplete) onSessionComplete();
}

void Switcher::completeWindowList(SessionWindowListResult result) {
  // Results of a cancelled or older session are dropped.
  if (!result.gate || result.gate->isCancelled() || !active_ || session_.sessionID != result.session) return;
  session_.windowEnumerationGate.reset();
  // The list holds every batch's windows: the batches are not remembered.
  if (cells_) cells_->unremembered.clear();
  // Without a snapshot no window number is proven, so the cache keeps what it had.
  // The cache takes the list after the rows are drawn: it checks each process
  // against the kernel, and nothing on screen waits for it. The draw is
  // posted below, after this task, so the hand-over posts itself once more.
  if (result.hadSnapshot) {
    std::weak_ptr<Switcher> weak = weak_from_this();
    MainLoop& main = executors_.main;
    main.post([weak, &main, batches = std::move(result.batches), changeCount = result.changeCount]() mutable {
      main.post([weak, batches = std::move(batches), changeCount] {
        if (auto self = weak.lock()) {
          self->replaceRememberedWindowBatches(batches);
          self->tracking_.noteWindowsReadAt(changeCount);
        }
      });
    });
  }
  // The selection is carried over by identity, not position: the rows change.
  const bool hadDisplaySelection = refresh_.pendingDisplaySelection.has_value();
  CarriedSelection previous = hadDisplaySelection ? *refresh_.pendingDisplaySelection : windowSelectionForRefresh();
  const int pendingSteps = pending_.pendingFrontmostSteps;
  refresh_.pendingDisplaySelection.reset();
  // The profile orders the windows (titles, recency, visible first) before
  // anything reads positions.
  auto rows = prioritizeWindowRows(std::move(result.rows));
  if (hadDisplaySelection)
    refresh_.displayRefreshNeedsSelection = displayRefreshNeedsConfirmation(previous.first, rows);
  session_.items = std::move(rows);
  browserWindows_.browserNativeWindows = std::move(result.browserNativeWindows);
  browserWindows_.browserNativeItems = std::move(result.browserNativeItems);
  session_.filterUnknownCount = result.unknownCount;
  session_.windowsLoaded = true;
  if (refresh_.rowStatesStale) {
    refresh_.rowStatesStale = false;
    followRowStates();
  }
  // No rows: a session that was to finish at once ends with a toast instead
  // of activating nothing.
  if (session_.items.empty()) {
    if (pending_.pendingFrontmostFinish) {
      setActive(false);
      if (neighbours_.panel) neighbours_.panel->orderOutPanel();
      showStatusToast("No matching windows were found.");
      return;
    }
    const std::string notice = result.unknownCount <= 0
                                   ? std::string(noMatchesNotice)
                                   : "No confirmed matches \u00B7 " + std::to_string(result.unknownCount) + " unknown";
    session_.currentNotice = notice;
    renderNoticeOne(notice);
    renderMirrors(expansion_.renderedExpandedPID, session_.currentNotice);
    return;
  }
  // The selection, by the first rule that applies.
  const bool usesRecency = settings_.sessionUsesWindowRecency();
  const bool appsOnly = active_ && settings_.appsOnlyLayout();
  auto startAndSteps = [&](const std::vector<int>& positions) {
    const int m = static_cast<int>(positions.size());
    const int startAt = m >= 2 ? (result.reverse ? m - 1 : 1) : 0;
    return positions[static_cast<size_t>(wrap(startAt + pending_.pendingFrontmostSteps, m))];
  };
  std::vector<int> windowRows;
  for (size_t i = 0; i < session_.items.size(); ++i)
    if (session_.items[i].representsWindow()) windowRows.push_back(static_cast<int>(i));
  if (pending_.pendingFilteredSelection) {
    std::optional<int> match;
    int matches = 0;
    for (size_t i = 0; i < session_.items.size(); ++i)
      if (sameRowTarget(*pending_.pendingFilteredSelection, session_.items[i])) {
        match = static_cast<int>(i);
        ++matches;
      }
    if (matches != 1) {
      setActive(false);
      if (neighbours_.panel) neighbours_.panel->orderOutPanel();
      showStatusToast("The selected window is no longer available.");
      return;
    }
    session_.index = *match;
    pending_.pendingFilteredSelection.reset();
    pending_.pendingFrontmostSteps = 0;
  } else if (result.profile.appScope == "frontmost" && !appsOnly) {
    if (windowRows.empty()) {
      session_.index = 0;
    } else {
      session_.index = startAndSteps(windowRows);
    }
    pending_.pendingFrontmostSteps = 0;
    const bool flatLayout =
        settings_.featureEnabled(FeatureId::layouts) &&
        (effectiveLayout() == "windows" || effectiveLayout() == "sidebar" || settings_.selectedLayout() == "grid");
    if (!flatLayout && windowRows.size() >= 2)
      expansion_.expandedPID = session_.items[static_cast<size_t>(session_.index)].pid();
  } else if (usesRecency && !hadDisplaySelection) {
    std::vector<int> positions = windowRows;
    if (positions.empty())
      for (size_t i = 0; i < session_.items.size(); ++i) positions.push_back(static_cast<int>(i));
    session_.index = startAndSteps(positions);
    pending_.pendingFrontmostSteps = 0;
  } else if (settings_.sessionUsesWindowFiltering() && !hadDisplaySelection && !search_.searching) {
    const auto visible = visibleIndices();
    if (!visible.empty()) {
      const int n = static_cast<int>(visible.size());
      const int base = filteredBaseIndex(visible, result.frontmost, result.reverse);
      session_.index = visible[static_cast<size_t>(wrap(base + pending_.pendingFrontmostSteps, n))];
    }
    pending_.pendingFrontmostSteps = 0;
  } else {
    std::optional<int> found =
        previous.first ? preservedWindowSelection(*previous.first, session_.items) : std::nullopt;
    session_.index = found.value_or(0);
    if (usesRecency) pending_.pendingFrontmostSteps = 0;
  }
  // A search re-ranks over the new rows, and steps typed meanwhile still count.
  if (search_.searching) {
    if (neighbours_.search) neighbours_.search->updateSearch(search_.combinedSearch.shouldPreserveTabSelection());
    if (!(usesRecency && !hadDisplaySelection)) restoreSearchWindowAfterRefresh(previous.first, previous.second);
    if (usesRecency && pendingSteps != 0) {
      const int c = search_.combinedSearchVisible ? static_cast<int>(search_.combinedSearch.rows.size())
                                                  : static_cast<int>(visibleIndices().size());
      if (c != 0) move(search_.combinedSearchVisible ? pendingSteps : pendingSteps % c);
    }
    applyPendingSearchNavigation();
    if (pending_.pendingFrontmostFinish) {
      pending_.pendingFrontmostFinish = false;
      if (neighbours_.activation) neighbours_.activation->finish(false);
    }
    return;
  }
  if (usesRecency && hadDisplaySelection && pendingSteps != 0) {
    const auto visible = visibleIndices();
    if (!visible.empty()) move(pendingSteps % static_cast<int>(visible.size()));
  }
  if (pending_.pendingFrontmostFinish) {
    pending_.pendingFrontmostFinish = false;
    if (neighbours_.activation) neighbours_.activation->finish(false);
    return;
  }
  render();
  scheduleExpansion();
  if (expansion_.expandedPID && expansion_.expandedPID == rowPID(session_.index) && neighbours_.previews)
    neighbours_.previews->refreshPreviews();
}

}  // namespace velkor
