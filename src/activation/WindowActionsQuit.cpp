// The persistent switcher's quit: ask, watch the process end, remove its rows.
#include <algorithm>

#include "activation/WindowActionTexts.h"
#include "activation/WindowActions.h"
#include "platform/PreferenceReaders.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

namespace {

// Polls run as attempts 0 to 29, the first 0.1 seconds after the request, so a quit is followed
// for about three seconds.
constexpr double pollInterval = 0.1;
constexpr int lastAttempt = 29;

}  // namespace

// What one quit carries from poll to poll. The identity is kept apart from the row because the
// rows to remove are matched against it once the process has ended.
struct WindowActions::QuitJob {
  WindowItem item;
  ProcessIdentity identity;
  std::string preference;
  Generations generations;
  WindowActivationGateRef gate;
  bool checkInFlight = false;  // main thread only
};

// Main thread test that the quit is still the current action. A later cancel, a closed switcher or
// newer generations end the polling silently.
bool WindowActions::quitHolds(const QuitJob& job) const {
  return !job.gate->isCancelled() && host_.active() && generationsHold(job.generations);
}

// False means nothing was done and the caller must take its ordinary path. True means the quit was
// handled here, even if the application refused it.
bool WindowActions::beginPersistentQuit(const WindowItem& item) {
  const auto preference = readString(host_.preferences().get(SettingsKey::afterQuitSelection));
  if (!host_.active() || !host_.sessionPersistent() || !host_.featureEnabled(FeatureId::windowActions) || !preference ||
      !PostCloseSelection::isOption(*preference))
    return false;
  if (!item.processIdentity || !rowIsCurrent(item)) return false;
  renewWindowActionGeneration();
  host_.cancelPendingActivation();
  auto job = std::make_shared<QuitJob>();
  job->item = item;
  job->identity = *item.processIdentity;
  job->preference = *preference;
  job->generations = takeGenerations();
  job->gate = std::make_shared<WindowActivationGate>();
  host_.setActivationGate(job->gate);
  // Activated before it is asked to quit, so that a save prompt appears in front of the user.
  item.app->activate({});
  // No poll has been scheduled yet, so a refusal only has to clear the gate and tell the user.
  if (!item.app->terminate()) {
    host_.setActivationGate(nullptr);
    host_.showStatusToast(WindowActionTexts::quitRefused);
    return true;
  }
  job->checkInFlight = false;
  executors_.main.postAfter(pollInterval, [weak = weak_from_this(), job] {
    if (auto self = weak.lock()) self->quitPoll(job, 0);
  });
  return true;
}

// Each poll has three ways to end: the process is gone and its rows are removed, the attempts are
// used up, or another poll is scheduled. A background probe for a save prompt runs alongside.
void WindowActions::quitPoll(const std::shared_ptr<QuitJob>& job, int attempt) {
  if (!quitHolds(*job)) return;
  const WindowItem& item = job->item;
  // Tested before the attempt limit, so a process that ends just before the last poll still counts
  // as quit.
  if (item.app->isTerminated()) {
    host_.setActivationGate(nullptr);
    removeConfirmedQuit(job->identity, item.app, job->preference);
    return;
  }
  if (attempt >= lastAttempt) {
    host_.setActivationGate(nullptr);
    dismiss();
    host_.showStatusToast(WindowActionTexts::quitStillOpen);
    return;
  }
  auto weak = weak_from_this();
  // A probe may take longer than the poll interval. The flag keeps a second one from starting
  // until the first has reported back to the main thread.
  if (!job->checkInFlight && item.window && rowIsCurrent(item)) {
    job->checkInFlight = true;
    MainLoop* main = &executors_.main;
    executors_.utility.post([weak, main, job] {
      auto self = weak.lock();
      if (!self) return;
      const WindowCloseObservation seen = self->probe_.persistentCloseObservation(job->item).seen;
      main->post([weak, job, seen] {
        auto self = weak.lock();
        if (!self) return;
        job->checkInFlight = false;
        // The answer may arrive late, so the job is checked again. Anything other than a save
        // prompt is ignored and the polling decides.
        if (seen != WindowCloseObservation::savePrompt || !self->quitHolds(*job) || job->item.app->isTerminated())
          return;
        // The application is already in front; leave its prompt to the user.
        self->host_.setActivationGate(nullptr);
        self->dismiss();
      });
    });
  }
  // The next poll doesn't wait for the probe, so a slow window can't delay noticing that the
  // process ended.
  executors_.main.postAfter(pollInterval, [weak, job, attempt] {
    if (auto self = weak.lock()) self->quitPoll(job, attempt + 1);
  });
}

// Follows a quit only to bring a save prompt forward. Unlike quitPoll, it schedules the next round
// after the probe has answered, so probes never overlap and slow ones stretch the total time. It
// ends without a message when the attempts run out.
void WindowActions::watchQuitForPrompt(const WindowItem& row, const Generations& g, int attempt) {
  if (!row.window) return;
  auto weak = weak_from_this();
  executors_.main.postAfter(pollInterval, [weak, row, g, attempt] {
    auto self = weak.lock();
    // Checked before the probe and again after it, since the action may be replaced or the process
    // may end during either wait.
    if (!self || !self->sameAction(g, row) || row.app->isTerminated()) return;
    MainLoop* main = &self->executors_.main;
    self->executors_.utility.post([weak, main, row, g, attempt] {
      auto self = weak.lock();
      if (!self) return;
      const WindowCloseLook look = self->probe_.persistentCloseObservation(row);
      main->post([weak, row, g, attempt, look] {
        auto self = weak.lock();
        if (!self || !self->sameAction(g, row) || row.app->isTerminated()) return;
        if (look.seen == WindowCloseObservation::savePrompt) {
          // The window manager may keep a new window of an application in
          // the back while another one has the focus: the prompt would wait
          // unseen behind the window the user came from.
          bringPromptForward(row, look);
          return;
        }
        if (attempt < lastAttempt) self->watchQuitForPrompt(row, g, attempt + 1);
      });
    });
  });
}

// Removes all rows of the ended process at once and then settles the selection: a surviving one is
// kept, a removed one is replaced according to the preference.
void WindowActions::removeConfirmedQuit(const ProcessIdentity& process, const RunningApplicationRef& app,
                                        const std::string& preference) {
  const auto& rows = host_.items();
  // Rows read without an identity belong to the application object itself.
  auto isRemoved = [&](const WindowItem& row) {
    return row.processIdentity ? *row.processIdentity == process : (app && row.app == app);
  };
  std::vector<size_t> removed;
  for (size_t i = 0; i < rows.size(); ++i)
    if (isRemoved(rows[i])) removed.push_back(i);
  if (removed.empty()) return;

  const auto [selected, combined] = host_.windowSelectionForRefresh();
  bool tab = false;
  if (host_.searching() && host_.combinedSearchVisible()) {
    const auto& results = host_.combinedSearch();
    tab = results.selected >= 0 && results.selected < static_cast<int>(results.rows.size()) &&
          std::holds_alternative<BrowserBridgeResult>(results.rows[static_cast<size_t>(results.selected)]);
  }
  // The anchor is the place from which a new selection is sought. It is the selected row if that
  // can be found, otherwise the first removed row.
  size_t anchor = removed.front();
  bool selectionRemoved = false;
  if (selected) {
    if (auto i = host_.preservedWindowSelection(*selected, rows)) {
      anchor = static_cast<size_t>(*i);
      // With a tab selected the window selection is not what the user sees, so its removal doesn't
      // count.
      selectionRemoved = !tab && std::find(removed.begin(), removed.end(), anchor) != removed.end();
    }
  }
  const auto matchesBefore = host_.searchMatches();
  std::optional<size_t> anchorSearchPosition;
  if (auto it = std::find(matchesBefore.begin(), matchesBefore.end(), static_cast<int>(anchor));
      it != matchesBefore.end())
    anchorSearchPosition = static_cast<size_t>(it - matchesBefore.begin());
  // Shifts the anchor by the rows removed ahead of it. With rows 1, 2 and 4 removed and the anchor
  // at 4, two lie before it, giving 2, which is where the former row 5 now stands.
  const auto anchorAfterRemoval =
      static_cast<int64_t>(anchor - static_cast<size_t>(std::count_if(removed.begin(), removed.end(),
                                                                      [&](size_t r) { return r < anchor; })));
  // The same shift for the search results, counted in match order, which can differ from list
  // order.
  int64_t removedBefore = 0;
  if (anchorSearchPosition)
    for (size_t p = 0; p < *anchorSearchPosition; ++p)
      if (std::find(removed.begin(), removed.end(), static_cast<size_t>(matchesBefore[p])) != removed.end())
        ++removedBefore;

  // The keys must be taken before removeRows, while the indexes still point at the rows that are
  // leaving.
  for (size_t i : removed) host_.dropPreview(closeKey(rows[i]));
  host_.removeRows(removed);
  if (rows.empty()) return noticeEmptyList();

  const std::optional<std::string> chosen = preference;
  std::optional<int> next;
  // A surviving selection is looked up again because its index may have moved. If that fails, the
  // preference picks a row, and row 0 is the last resort.
  if (!selectionRemoved && selected) next = host_.preservedWindowSelection(*selected, rows);
  if (!next)
    next = static_cast<int>(
        PostCloseSelection::index(anchorAfterRemoval, static_cast<int64_t>(rows.size()), chosen).value_or(0));
  host_.setIndex(*next);

  if (host_.searching()) {
    host_.updateSearch(host_.combinedSearch().shouldPreserveTabSelection());
    if (!selectionRemoved) {
      if (!tab) host_.restoreSearchWindowAfterRefresh(selected, combined);
    } else if (anchorSearchPosition) {
      const auto matchesNow = host_.searchMatches();
      // With matches 5, 1, 4, 2 and rows 1 and 4 removed, an anchor on row 4 has position 2 and
      // one removed match before it. The result is position 1 in the new matches.
      if (auto k = PostCloseSelection::index(static_cast<int64_t>(*anchorSearchPosition) - removedBefore,
                                             static_cast<int64_t>(matchesNow.size()), chosen))
        host_.restoreSearchWindowAfterRefresh(rows[static_cast<size_t>(matchesNow[static_cast<size_t>(*k)])], combined);
    }
    return;
  }
  host_.render();
  host_.scheduleExpansion();
}

}  // namespace velkor
