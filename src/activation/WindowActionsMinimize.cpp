// The minimize toggle and the persistent switcher's minimize.
#include <algorithm>

#include "activation/MinimizeConfirmation.h"
#include "activation/WindowActionTexts.h"
#include "activation/WindowActions.h"
#include "platform/PreferenceReaders.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"
#include "spaces/SpaceWindowIdentity.h"

namespace velkor {

namespace {

// Bounds the wait on an application that is slow to answer accessibility calls.
constexpr float minimizeMessagingTimeout = 0.3f;

// Returns nullopt when the read fails or the value is not a boolean, so that callers can tell
// "unknown" from "not minimized".
std::optional<bool> readMinimized(const AXElementRef& window) {
  auto value = window->copyAttribute(ax::minimized);
  if (!value || !value.value().isBoolean()) return std::nullopt;
  return value.value().boolean();
}

// True only while a combined search is showing and its selected row holds a BrowserBridgeResult. A
// selected index outside the rows counts as no tab.
bool tabSelectedNow(WindowActionHost& host) {
  if (!host.searching() || !host.combinedSearchVisible()) return false;
  const auto& combined = host.combinedSearch();
  if (combined.selected < 0 || combined.selected >= static_cast<int>(combined.rows.size())) return false;
  return std::holds_alternative<BrowserBridgeResult>(combined.rows[static_cast<size_t>(combined.selected)]);
}

std::optional<size_t> positionIn(const std::vector<int>& list, int value) {
  auto it = std::find(list.begin(), list.end(), value);
  if (it == list.end()) return std::nullopt;
  return static_cast<size_t>(it - list.begin());
}

}  // namespace

// What one minimize carries between the main thread and the background. The generations and the
// gate tell a later step whether the job is still wanted, id is the window number it must still
// find, and looks counts the confirmations tried so far.
struct WindowActions::MinimizeJob {
  WindowItem item;
  WindowCloseKey key;
  Generations generations;
  WindowActivationGateRef gate;
  uint32_t id = 0;
  bool toggle = false;
  std::string preference;
  int looks = 0;
};

// Tries the persistent path first, which keeps the switcher open. Otherwise it dismisses the
// switcher, reads the window's state in the background and then minimizes or restores from the
// main thread.
void WindowActions::toggleWindowMinimized(const WindowItem& item) {
  if (beginPersistentMinimize(item, true)) return;
  // A cold candidate skips the state read and is simply asked to minimize.
  if (item.coldCandidate) {
    performWindowAction(WindowAction::minimize, item);
    return;
  }
  if (!item.window) {
    host_.showStatusToast(WindowActionTexts::selectWindow);
    return;
  }
  if (!rowIsCurrent(item)) {
    host_.showStatusToast(WindowActionTexts::windowGone);
    return;
  }
  renewWindowActionGeneration();
  host_.cancelPendingActivation();
  // Read after the cancel, so that the later comparison is against the state this toggle leaves
  // behind and not the one before it.
  const Uuid generation = host_.activationGeneration();
  auto gate = std::make_shared<WindowActivationGate>();
  host_.setActivationGate(gate);
  dismiss();
  auto weak = weak_from_this();
  MainLoop* main = &executors_.main;
  // The accessibility read can block, so it runs off the main thread. Only its result comes back,
  // together with the gate and generation that show whether a newer action took over meanwhile.
  executors_.userInitiated.post([weak, main, item, generation, gate] {
    item.window->setMessagingTimeout(minimizeMessagingTimeout);
    const auto minimized = readMinimized(item.window);
    main->post([weak, item, generation, gate, minimized] {
      auto self = weak.lock();
      if (!self || self->host_.activationGeneration() != generation || gate->isCancelled() || !self->rowIsCurrent(item))
        return;
      self->host_.setActivationGate(nullptr);
      if (!minimized)
        self->host_.showStatusToast(WindowActionTexts::minimizeUnreadable);
      else if (!*minimized)
        self->performWindowAction(WindowAction::minimize, item);
      else
        self->host_.activate(item, true, nullptr, true);
    });
  });
}

// False means nothing was started and the caller must use its ordinary path. True means the job is
// running and reports later through minimizeFinished.
bool WindowActions::beginPersistentMinimize(const WindowItem& item, bool toggle) {
  const auto preference = readString(host_.preferences().get(SettingsKey::afterMinimizeSelection));
  if (!host_.active() || !host_.sessionPersistent() || !host_.featureEnabled(FeatureId::windowActions) || !preference ||
      !PostActionSelection::isOption(*preference))
    return false;
  // The job needs a window to write to, a server number to recognise it by and a process identity.
  // Without all of them it declines before touching any pending activation.
  if (item.coldCandidate || !item.window || !item.serverWindowID || !item.processIdentity || !rowIsCurrent(item))
    return false;
  // Renewal comes before takeGenerations, so that the job holds the numbers that are current after
  // it.
  renewWindowActionGeneration();
  host_.cancelPendingActivation();
  auto job = std::make_shared<MinimizeJob>();
  job->item = item;
  job->key = closeKey(item, false);
  job->generations = takeGenerations();
  job->gate = std::make_shared<WindowActivationGate>();
  host_.setActivationGate(job->gate);
  job->id = *item.serverWindowID;
  job->toggle = toggle;
  job->preference = *preference;
  executors_.userInitiated.post([weak = weak_from_this(), job] {
    if (auto self = weak.lock()) self->minimizeStep(job);
  });
  return true;
}

// Background: gate, process and (asked on the main thread) session and generations.
bool WindowActions::minimizeAllowed(const MinimizeJob& job) const {
  // The cheap checks come first and spare the wait for the main thread when the job is already
  // dead.
  if (job.gate->isCancelled() || !rowIsCurrent(job.item)) return false;
  auto weak = std::weak_ptr<const WindowActions>(weak_from_this());
  const Generations g = job.generations;
  // The host's state belongs to the main thread, so the background caller waits here for the
  // answer. An object that has gone away counts as a refusal.
  return executors_.main.invokeSyncOr(false, [weak, g] {
    auto self = weak.lock();
    return self && self->host_.active() && self->generationsHold(g);
  });
}

// Runs in the background: checks the job, reads the state, checks again, writes, then leaves the
// proof to minimizeCheck. Failures up to and including the write are reported as unavailable.
void WindowActions::minimizeStep(const std::shared_ptr<MinimizeJob>& job) {
  const AXElementRef& window = job->item.window;
  // Asks the element for its number again. No number, or one other than the job's, means it can't
  // be shown to be the window the user picked.
  auto numberIsExpected = [&] {
    auto number = SpaceWindowIdentity::resolve(platform_.accessibility, window);
    return number && *number == job->id;
  };
  if (!minimizeAllowed(*job) || !SpaceWindowIdentity::isAvailable(platform_.accessibility) || !numberIsExpected())
    return minimizeFinished(job, PersistentMinimizeResult::unavailable);
  window->setMessagingTimeout(minimizeMessagingTimeout);
  const auto minimized = readMinimized(window);
  if (!minimized) return minimizeFinished(job, PersistentMinimizeResult::unavailable);
  // Nothing needs writing for a window that is already minimized. A toggle turns this into a
  // restore, while a plain minimize goes straight on to the list update.
  if (*minimized)
    return minimizeFinished(job, job->toggle ? PersistentMinimizeResult::restore : PersistentMinimizeResult::minimized);
  // The read may have taken a while, so session and window are checked once more right before the
  // write.
  if (!minimizeAllowed(*job) || !numberIsExpected())
    return minimizeFinished(job, PersistentMinimizeResult::unavailable);
  // Success only means that the request was accepted. Whether the window really went down is
  // decided by the looks that follow.
  if (window->setAttribute(ax::minimized, AXValue(true)) != AXError::success)
    return minimizeFinished(job, PersistentMinimizeResult::unavailable);
  lookAtMinimize(job, MinimizeConfirmation::firstLookDelay);
}

// The delay runs on the main loop, and the look itself then moves to the background because it
// reads the window.
void WindowActions::lookAtMinimize(const std::shared_ptr<MinimizeJob>& job, double delay) {
  auto weak = weak_from_this();
  executors_.main.postAfter(delay, [this, weak, job] {
    if (weak.expired()) return;
    executors_.userInitiated.post([weak, job] {
      if (auto self = weak.lock()) self->minimizeCheck(job);
    });
  });
}

// Background; one look, on the same rule as a session that ends.
void WindowActions::minimizeCheck(const std::shared_ptr<MinimizeJob>& job) {
  // The write has already been accepted by now, so a job that may not go on ends as unconfirmed,
  // not unavailable.
  if (!minimizeAllowed(*job)) return minimizeFinished(job, PersistentMinimizeResult::unconfirmed);
  auto number = SpaceWindowIdentity::resolve(platform_.accessibility, job->item.window);
  // Only a different number ends the job here. A missing number is tolerated, unlike before the
  // write.
  if (number && *number != job->id) return minimizeFinished(job, PersistentMinimizeResult::unconfirmed);
  // The counter rises before the call, so the first look is passed as 1. An unreadable state
  // counts as not yet minimized.
  switch (MinimizeConfirmation::after(++job->looks, readMinimized(job->item.window) == true)) {
    case MinimizeConfirmation::Next::confirmed: return minimizeFinished(job, PersistentMinimizeResult::minimized);
    case MinimizeConfirmation::Next::lookAgain: return lookAtMinimize(job, MinimizeConfirmation::lookInterval);
    case MinimizeConfirmation::Next::unconfirmed: return minimizeFinished(job, PersistentMinimizeResult::unconfirmed);
  }
}

// The job's results all come through here and are handled on the main thread. A job that was
// cancelled or overtaken returns silently and leaves the gate alone, since the host's gate may by
// then belong to a newer action.
void WindowActions::minimizeFinished(const std::shared_ptr<MinimizeJob>& job, PersistentMinimizeResult result) {
  executors_.main.post([weak = weak_from_this(), job, result] {
    auto self = weak.lock();
    if (!self || job->gate->isCancelled() || !self->host_.active() || !self->generationsHold(job->generations) ||
        !self->rowIsCurrent(job->item))
      return;
    auto& host = self->host_;
    host.setActivationGate(nullptr);
    switch (result) {
      case PersistentMinimizeResult::unavailable: host.showStatusToast(WindowActionTexts::minimizeUnavailable); return;
      case PersistentMinimizeResult::unconfirmed: host.showStatusToast(WindowActionTexts::minimizeUnconfirmed); return;
      case PersistentMinimizeResult::restore:
        self->dismiss();
        host.activate(job->item, true, nullptr, true);
        return;
      case PersistentMinimizeResult::minimized:
        host.diagnostic("window action: minimize confirmed");
        self->updateListAfterMinimize(*job);
        return;
    }
  });
}

// Brings the open list in line with a confirmed minimize. Depending on the filter the row either
// stays and is marked, or is removed and the selection moves to a neighbour.
void WindowActions::updateListAfterMinimize(const MinimizeJob& job) {
  const auto& rows = host_.items();
  std::optional<size_t> found;
  int matches = 0;
  for (size_t i = 0; i < rows.size(); ++i)
    if (closeKey(rows[i]) == job.key) {
      ++matches;
      found = i;
    }
  // The row is found again by key, as the list may have changed during the confirmation. With no
  // match or several, it is unclear which row to change, so the list stays as it is.
  if (matches != 1) {
    host_.showStatusToast(WindowActionTexts::minimizedListChanged);
    return;
  }
  const size_t at = *found;
  // Selection and positions are recorded before the list changes, because afterwards the old index
  // no longer names this row.
  const auto [selected, combined] = host_.windowSelectionForRefresh();
  const bool tab = tabSelectedNow(host_);
  const bool selectionIsRow = !tab && selected && closeKey(*selected) == job.key;
  // This is also true when a tab is selected and the remembered window is this very row, because
  // selectionIsRow excludes tabs.
  const bool otherSelected = selected && !selectionIsRow;
  const auto visiblePosition = positionIn(host_.visibleIndices(), static_cast<int>(at));
  const auto searchPosition = positionIn(host_.searchMatches(), static_cast<int>(at));
  const std::string filter = host_.windowFilter();

  // Under these two filters a minimized window no longer belongs in the list. Under the others the
  // row stays and only its state changes.
  if (filter != "visible" && filter != "onScreen") {
    host_.markRowMinimized(at);
    if (host_.searching()) {
      host_.updateSearch(host_.combinedSearch().shouldPreserveTabSelection());
      if (!tab) host_.restoreSearchWindowAfterRefresh(selected, combined);
    }
    const auto visible = host_.visibleIndices();
    if (selectionIsRow) {
      // The preference works on positions among the visible rows, not on list indexes. With
      // visible rows 2, 5, 7 and the minimized row 5, the position is 1 of 3, and an answer of 2
      // selects row 7.
      if (auto p = positionIn(visible, static_cast<int>(at))) {
        if (auto q = PostActionSelection::index(static_cast<int64_t>(*p), static_cast<int64_t>(visible.size()),
                                                job.preference)) {
          host_.selectSearchWindow(visible[static_cast<size_t>(*q)]);
        }
      }
    }
    host_.render();
    host_.scheduleExpansion();
    return;
  }

  host_.removeRows({at});
  host_.dropPreview(job.key);
  if (rows.empty()) return noticeEmptyList();
  // rows now shows the shortened list. Removing row 4 of five leaves four rows, so min(4, 3) gives
  // 3; removing row 1 keeps index 1, where the following row has moved up.
  host_.setIndex(static_cast<int>(std::min(at, rows.size() - 1)));
  // A different selected window is followed to its new index, so that removing this row doesn't
  // move the user's choice.
  if (otherSelected)
    if (auto kept = host_.preservedWindowSelection(*selected, rows)) host_.setIndex(*kept);
  // The row went away, so "retain" has nothing to stay on.
  const std::string preference = job.preference == "retain" ? "next" : job.preference;
  if (host_.searching()) {
    host_.updateSearch(host_.combinedSearch().shouldPreserveTabSelection());
    if (otherSelected && !tab) {
      host_.restoreSearchWindowAfterRefresh(selected, combined);
    } else if (selectionIsRow && searchPosition) {
      // The search was rerun on the shorter list, so the row's old place among the matches is
      // applied to the new matches.
      const auto matchesNow = host_.searchMatches();
      if (auto k = PostCloseSelection::index(static_cast<int64_t>(*searchPosition),
                                             static_cast<int64_t>(matchesNow.size()), preference))
        host_.restoreSearchWindowAfterRefresh(rows[static_cast<size_t>(matchesNow[static_cast<size_t>(*k)])], combined);
    }
  } else if (selectionIsRow && visiblePosition) {
    const auto visible = host_.visibleIndices();
    if (auto k = PostCloseSelection::index(static_cast<int64_t>(*visiblePosition), static_cast<int64_t>(visible.size()),
                                           preference))
      host_.setIndex(visible[static_cast<size_t>(*k)]);
  }
  host_.render();
  host_.scheduleExpansion();
}

}  // namespace velkor
