// Closing a row's window through its close button, and the persistent
// switcher's watch that removes the row once the window is gone.
#include <algorithm>

#include "activation/WindowActionTexts.h"
#include "activation/WindowActions.h"
#include "platform/PreferenceReaders.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

namespace {

// Closes a row's window by pressing its close button, and can keep the switcher open until the row
// may go. A close starts on the main thread, waits briefly, brings the application forward, then
// proves the window and presses the button in the background; the outcome returns to the main
// thread. An accepted persistent close is then watched until the window is gone, shows a save
// prompt or outlasts the watch. The list of pending closes links these steps: an entry goes in
// before anything is scheduled, and later steps stop once it has gone or the session ID differs.
constexpr double closeDeferral = 0.01;
constexpr double proofRetryPause = 0.05;
// Pause before each look, not counting the time the look takes. With attempts 0 to 19 a watch
// makes up to 20 looks, so it gives up after 20 × 0.15 = 3 seconds at the earliest.
constexpr double closeWatchInterval = 0.15;
constexpr int closeWatchLastAttempt = 19;

// True when the combined search has a browser result selected instead of a window. The range check
// covers a selection of -1 or one left beyond the end of the rows.
bool tabSelected(WindowActionHost& host) {
  if (!host.searching() || !host.combinedSearchVisible()) return false;
  const auto& combined = host.combinedSearch();
  if (combined.selected < 0 || combined.selected >= static_cast<int>(combined.rows.size())) return false;
  return std::holds_alternative<BrowserBridgeResult>(combined.rows[static_cast<size_t>(combined.selected)]);
}

std::optional<size_t> positionOf(const std::vector<int>& list, int value) {
  auto it = std::find(list.begin(), list.end(), value);
  if (it == list.end()) return std::nullopt;
  return static_cast<size_t>(it - list.begin());
}

}  // namespace

// Filled in once by closeWindow and then shared by the steps of one close, so they all judge the
// same row, session and mode even if the list changes meanwhile.
struct WindowActions::CloseRequest {
  WindowItem item;
  Uuid session;
  WindowCloseKey key;
  bool persistent = false;
};

// The session must match as well as the key, so an entry from another session neither blocks a new
// close nor keeps an old one alive.
bool WindowActions::persistentClosePending(const WindowCloseKey& key) const {
  if (!host_.active()) return false;
  const Uuid session = host_.sessionID();
  return std::any_of(pendingPersistentCloses_.begin(), pendingPersistentCloses_.end(),
                     [&](const auto& entry) { return entry.first == key && entry.second == session; });
}

// A cold candidate takes the host's own route, with close as the action to carry out; other rows
// go through closeWindow.
void WindowActions::closeSelection(const WindowItem& item) {
  if (!item.coldCandidate) {
    closeWindow(item);
    return;
  }
  // The identity is dereferenced below, so a cold row without one ends here, with the switcher
  // still open.
  if (!item.processIdentity) {
    host_.showStatusToast(WindowActionTexts::windowGone);
    return;
  }
  dismiss();
  host_.activateColdSpaceWindow(item.app, *item.processIdentity, item.coldCandidate->id, item.coldCandidate,
                                std::nullopt, ColdWindowAction::close, nullptr);
}

// A row without a window element is ignored silently, while one whose process no longer matches
// gets a message.
void WindowActions::closeWindow(const WindowItem& item) {
  if (!item.window) return;
  if (!rowIsCurrent(item)) {
    host_.showStatusToast(WindowActionTexts::windowGone);
    return;
  }
  auto request = std::make_shared<CloseRequest>();
  request->item = item;
  request->session = host_.sessionID();
  request->key = closeKey(item);
  // The switcher stays open only if the session is persistent, the feature is on and the
  // preference reads as true; an unset preference counts as off. Process identity and window
  // number are required too, because the row is found again by them after the close.
  request->persistent = host_.active() && host_.sessionPersistent() && host_.featureEnabled(FeatureId::windowActions) &&
                        readBool(host_.preferences().get(SettingsKey::keepOpenAfterClose)) == true &&
                        item.processIdentity && item.serverWindowID;
  if (request->persistent) {
    // A close of this window is already being watched: one press is enough.
    if (persistentClosePending(request->key)) return;
    // Registered before the deferred start, so a second press during the wait already finds the
    // close pending.
    pendingPersistentCloses_.emplace_back(request->key, request->session);
  }
  host_.cancelPendingActivation();
  host_.cancelDisplayMove();
  // Comes after the session ID was copied. The later steps compare that ID even though the
  // switcher has left, so they stop only when the host reports a different one.
  if (!request->persistent) dismiss();
  executors_.main.postAfter(closeDeferral, [weak = weak_from_this(), request] {
    if (auto self = weak.lock()) self->closeDeferredStart(request);
  });
}

void WindowActions::closeDeferredStart(const std::shared_ptr<CloseRequest>& request) {
  const WindowItem& item = request->item;
  if (!rowIsCurrent(item)) {
    // If another session has taken over, the close ends without a message, since the user has
    // moved on.
    if (host_.sessionID() == request->session) {
      endPersistentCloseIfCurrent(request->key, request->session, false);
      host_.showStatusToast(WindowActionTexts::windowGone);
    }
    return;
  }
  // The application must come forward before the press: closeStillWanted refuses a target that
  // isn't frontmost.
  item.app->unhide();
  item.app->activate({.through = item.serverWindowID});
  auto weak = weak_from_this();
  MainLoop* main = &executors_.main;
  // A copy, so the background check needs nothing from this object, which may be gone by then.
  const ProcessCheck check = processCheck_;
  WindowCloseCoordinator::startAsync(
      [this](std::function<void()> work) { executors_.userInitiated.post(std::move(work)); },
      [check, item] { return check.rowIsCurrent(item); },
      [weak, request](std::function<void(WindowCloseOutcome)> done) {
        auto self = weak.lock();
        // The coordinator still gets an answer when the object has gone, so its completion isn't
        // left waiting.
        if (!self) return done(WindowCloseOutcome::stale);
        self->pressClose(request, std::move(done));
      },
      [weak, request, main](WindowCloseOutcome outcome) {
        main->post([weak, request, outcome] {
          if (auto self = weak.lock()) self->closeCompleted(request, outcome);
        });
      });
}

// Main thread. An unknown frontmost state counts as no. A persistent close needs its pending
// entry; an ordinary one needs the switcher to be still away, so reopening it cancels the press.
bool WindowActions::closeStillWanted(const CloseRequest& request) const {
  if (host_.sessionID() != request.session) return false;
  if (host_.targetIsFrontmost(request.item) != true) return false;
  if (request.persistent) return persistentClosePending(request.key);
  return !host_.active();
}

// Background. `next` gets the proven number, or stale = true.
void WindowActions::proveWithRetry(const std::shared_ptr<CloseRequest>& request,
                                   std::function<void(std::optional<uint32_t>, bool)> next) {
  // The first proof is tried at once; only a failure leads to the checks and the single retry
  // below.
  if (auto number = probe_.workspaceWindowID(request->item, probe_.snapshot())) return next(number, false);
  auto weak = weak_from_this();
  auto wanted = [this, weak, request] {
    // Asks the main thread and waits for the answer, with false as the fallback, so a question
    // that can't be put counts as no longer wanted.
    return executors_.main.invokeSyncOr(false, [weak, request] {
      auto self = weak.lock();
      return self && self->closeStillWanted(*request);
    });
  };
  // A retry makes sense only for a row that had a window number. The local checks come first, so
  // the wait for the main thread is skipped when they already fail.
  if (!request->item.serverWindowID || !rowIsCurrent(request->item) || !wanted()) return next(std::nullopt, true);
  // The pause runs as a main-loop timer, so no background thread is held while waiting.
  executors_.main.postAfter(proofRetryPause, [this, weak, request, next = std::move(next), wanted] {
    if (weak.expired()) return next(std::nullopt, true);
    executors_.userInitiated.post([this, weak, request, next, wanted] {
      auto self = weak.lock();
      // Everything is checked again, because the process, the session or the front application may
      // have changed during the pause.
      if (!self || !rowIsCurrent(request->item) || !wanted()) return next(std::nullopt, true);
      auto number = probe_.workspaceWindowID(request->item, probe_.snapshot());
      // A second failure is final and is reported as stale.
      next(number, !number);
    });
  });
}

void WindowActions::pressClose(const std::shared_ptr<CloseRequest>& request,
                               std::function<void(WindowCloseOutcome)> done) {
  auto weak = weak_from_this();
  // The window is proven both before and after its button is looked up. If the first proof gives
  // 41 and the second 42, the element no longer stands for the same window and nothing is pressed.
  proveWithRetry(request, [weak, request, done](std::optional<uint32_t> before, bool stale) {
    auto self = weak.lock();
    if (stale || !self) return done(WindowCloseOutcome::stale);
    const WindowCloseButton button = self->probe_.closeButton(request->item.window);
    self->proveWithRetry(request, [request, done, before, button](std::optional<uint32_t> after, bool stale) {
      if (stale || after != before) return done(WindowCloseOutcome::stale);
      switch (button.kind) {
        case WindowCloseButton::Kind::busy: return done(WindowCloseOutcome::unconfirmed);
        case WindowCloseButton::Kind::missing: return done(WindowCloseOutcome::failed);
        case WindowCloseButton::Kind::found: break;
      }
      const AXError pressed = button.element->performAction(ax::pressAction);
      if (pressed == AXError::success) return done(WindowCloseOutcome::accepted);
      // With cannotComplete the application didn't answer properly, so the press may still have
      // worked; that is reported as unconfirmed. Other errors count as a failed press.
      done(pressed == AXError::cannotComplete ? WindowCloseOutcome::unconfirmed : WindowCloseOutcome::failed);
    });
  });
}

// Main thread. Ending the pending close does nothing for an ordinary request, which has no entry,
// so both modes share these branches. Unconfirmed and failed closes also dismiss a persistent
// switcher, while a stale one leaves it open.
void WindowActions::closeCompleted(const std::shared_ptr<CloseRequest>& request, WindowCloseOutcome outcome) {
  if (host_.sessionID() != request->session) return;
  switch (outcome) {
    case WindowCloseOutcome::accepted:
      // An ordinary close is finished once the press is accepted; only a persistent one goes on to
      // be watched, starting with no absence seen.
      if (request->persistent && persistentClosePending(request->key))
        pollPersistentClose(request->item, request->key, request->session, 0, false);
      return;
    case WindowCloseOutcome::unconfirmed:
      endPersistentCloseIfCurrent(request->key, request->session, true);
      host_.showStatusToast(WindowActionTexts::closeUnconfirmed);
      return;
    case WindowCloseOutcome::failed:
      endPersistentCloseIfCurrent(request->key, request->session, true);
      host_.runAlert(WindowActionTexts::closeFailedMessage, WindowActionTexts::closeFailedInformative);
      return;
    case WindowCloseOutcome::stale:
      endPersistentCloseIfCurrent(request->key, request->session, false);
      host_.showStatusToast(WindowActionTexts::windowGone);
      return;
  }
}

// Does nothing unless this very close is still pending in the open session, so a late result can't
// dismiss a newer switcher.
void WindowActions::endPersistentCloseIfCurrent(const WindowCloseKey& key, const Uuid& session, bool dismissSwitcher) {
  if (!host_.active() || host_.sessionID() != session) return;
  auto it = std::find_if(pendingPersistentCloses_.begin(), pendingPersistentCloses_.end(),
                         [&](const auto& entry) { return entry.first == key && entry.second == session; });
  if (it == pendingPersistentCloses_.end()) return;
  // Erased before dismissing, because the session's teardown clears this same vector and would
  // invalidate the iterator.
  pendingPersistentCloses_.erase(it);
  if (dismissSwitcher) dismiss();
}

// Each round waits on the main loop, looks from a background executor and decides on the main
// thread. The arguments are taken by value because they outlive the call.
void WindowActions::pollPersistentClose(WindowItem item, WindowCloseKey key, Uuid session, int attempt,
                                        bool wasAbsent) {
  auto weak = weak_from_this();
  executors_.main.postAfter(closeWatchInterval, [this, weak, item, key, session, attempt, wasAbsent] {
    if (weak.expired()) return;
    executors_.utility.post([this, weak, item, key, session, attempt, wasAbsent] {
      auto self = weak.lock();
      if (!self) return;
      const WindowCloseLook look = probe_.persistentCloseObservation(item);
      executors_.main.post([weak, item, key, session, attempt, wasAbsent, look] {
        const WindowCloseObservation seen = look.seen;
        auto self = weak.lock();
        // Checked again after the background look, during which the session may have ended or the
        // close been settled elsewhere.
        if (!self || !self->host_.active() || self->host_.sessionID() != session || !self->persistentClosePending(key))
          return;
        if (seen == WindowCloseObservation::savePrompt) {
          // The switcher leaves first, then the prompt comes forward, provided the process is
          // still the same one.
          self->endPersistentCloseIfCurrent(key, session, true);
          if (self->rowIsCurrent(item)) bringPromptForward(item, look);
          return;
        }
        // Two looks in a row must find the window gone. If attempt 3 sees it closed but attempt 4
        // doesn't, the count starts over; a first absence at attempt 19 isn't enough.
        if (seen == WindowCloseObservation::closed && wasAbsent) {
          // Drops the key for whatever session holds it, before the row goes.
          std::erase_if(self->pendingPersistentCloses_, [&](const auto& entry) { return entry.first == key; });
          self->removeConfirmedClosedWindow(item);
          return;
        }
        if (attempt < closeWatchLastAttempt) {
          self->pollPersistentClose(item, key, session, attempt + 1, seen == WindowCloseObservation::closed);
          return;
        }
        self->endPersistentCloseIfCurrent(key, session, true);
        self->host_.showStatusToast(WindowActionTexts::closeWatchGaveUp);
      });
    });
  });
}

void WindowActions::bringPromptForward(const WindowItem& row, const WindowCloseLook& look) {
  row.app->unhide();
  // Through the prompt itself, as a click on it would: the window manager
  // gives the keyboard to the window it activates, and an application whose
  // prompt is no modal window leaves the keys with the window it asks about.
  // A prompt without a window of its own comes up with the window whose close
  // raised it: the application's front window may be another one by now.
  row.app->activate({.through = look.prompt ? look.prompt : row.serverWindowID});
}

void WindowActions::noticeEmptyList() {
  host_.setIndex(0);
  host_.renderNotice(WindowActionTexts::noMatches);
}

// Rows may have moved during the watch, so the row is searched for by process, window number and
// accessibility element. Unless exactly one matches, the list stays as it is and the user is told.
void WindowActions::removeConfirmedClosedWindow(const WindowItem& item) {
  const auto& rows = host_.items();
  std::optional<size_t> found;
  int matches = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const WindowItem& row = rows[i];
    if (row.processIdentity != item.processIdentity || row.serverWindowID != item.serverWindowID) continue;
    if (!row.window || !item.window || !axEqual(row.window, item.window)) continue;
    ++matches;
    found = i;
  }
  if (matches != 1) {
    host_.showStatusToast(WindowActionTexts::closedListStale);
    return;
  }
  removeClosedRow(*found, item);
}

void WindowActions::windowGone(uint32_t number) {
  if (!host_.active() || host_.partialListLoading()) return;
  const auto& rows = host_.items();
  for (size_t i = 0; i < rows.size(); ++i) {
    const WindowItem& row = rows[i];
    // A cold row may carry its number only in its candidate, so both places are compared.
    const bool named = row.serverWindowID == number || (row.coldCandidate && row.coldCandidate->id == number);
    if (!named) continue;
    // A close of ours that is being watched removes the row itself when it
    // confirms it, as a close does.
    const WindowCloseKey key = closeKey(row);
    if (std::any_of(pendingPersistentCloses_.begin(), pendingPersistentCloses_.end(),
                    [&](const auto& entry) { return entry.first == key; }))
      return;
    // A copy, because the removal changes the list this row refers into.
    const WindowItem gone = row;
    return removeClosedRow(i, gone);
  }
}

// Selection and search position are read before the removal, since row indices shift with it.
// Afterwards the same reference to the rows is read as the updated list.
void WindowActions::removeClosedRow(size_t removed, const WindowItem& item) {
  const auto& rows = host_.items();
  const auto [selected, combined] = host_.windowSelectionForRefresh();
  // A selected browser tab means no window row was selected, even if the host still remembers one.
  const bool removedWasSelected =
      selected && !tabSelected(host_) && host_.preservedWindowSelection(*selected, rows) == static_cast<int>(removed);
  const auto searchPosition = positionOf(host_.searchMatches(), static_cast<int>(removed));

  // An application left without windows keeps its place as an application row.
  const int32_t pid = item.pid();
  bool othersRemain = false;
  for (size_t i = 0; i < rows.size() && !othersRemain; ++i) othersRemain = i != removed && rows[i].pid() == pid;
  std::optional<WindowItem> applicationRow;
  // The application row is added only for a regular, still running application in an unfiltered
  // list; under a window filter or title exclusions the row simply goes.
  if (!othersRemain && item.app->activationPolicy() == ActivationPolicy::regular && rowIsCurrent(item) &&
      host_.windowFilter() == "all" && host_.sessionExcludedWindowTitles().empty()) {
    applicationRow.emplace();
    applicationRow->app = item.app;
    applicationRow->title = item.app->localizedName().value_or("Application");
    applicationRow->processIdentity = item.processIdentity;
  }
  host_.removeClosedWindowRow(removed, std::move(applicationRow));
  host_.dropPreview(closeKey(item));
  if (rows.empty()) return noticeEmptyList();

  const auto preference = readString(host_.preferences().get(SettingsKey::afterCloseSelection));
  const auto count = static_cast<int64_t>(rows.size());
  // Takes the old index with the new count: removing row 2 of 5 without an application row asks
  // for (2, 4). No answer falls back to the first row.
  const int fallback =
      static_cast<int>(PostCloseSelection::index(static_cast<int64_t>(removed), count, preference).value_or(0));
  if (removedWasSelected) {
    host_.setIndex(fallback);
  } else {
    // The selected window is looked up again, as its index may have shifted: with row 1 removed,
    // the window at 4 is now at 3.
    std::optional<int> kept = selected ? host_.preservedWindowSelection(*selected, rows) : std::nullopt;
    host_.setIndex(kept.value_or(fallback));
  }

  if (host_.searching()) {
    host_.updateSearch(host_.combinedSearch().shouldPreserveTabSelection());
    if (removedWasSelected) {
      // The removed row wasn't among the matches, so there is no neighbouring match to choose.
      if (!searchPosition) return;
      const auto matches = host_.searchMatches();
      // Here the rule works on positions among matches, not rows. With matches 1, 4, 6 and row 4
      // removed, the position is 1 and the new matches are 1 and 5, so it is asked for (1, 2).
      auto k = PostCloseSelection::index(static_cast<int64_t>(*searchPosition), static_cast<int64_t>(matches.size()),
                                         preference);
      if (k)
        host_.restoreSearchWindowAfterRefresh(rows[static_cast<size_t>(matches[static_cast<size_t>(*k)])], combined);
    } else {
      host_.restoreSearchWindowAfterRefresh(selected, combined);
    }
    return;
  }
  host_.render();
  host_.scheduleExpansion();
}

}  // namespace velkor
