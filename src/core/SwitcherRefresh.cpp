// Refreshing a filtered session after Space and display changes, and finding
// the selected row again in a new list.
#include "core/Switcher.h"
#include "model/AccessibleWindowReaders.h"
#include "model/OtherDesktopRows.h"
#include "platform/PreferenceReaders.h"
#include "spaces/SpaceMembershipReader.h"

namespace velkor {

// With any other filter the same rows stay and only their states are read again. With
// "currentSpace" the set of rows itself depends on the desktop, so it has to be rebuilt.
void Switcher::activeSpaceDidChange() {
  // The current-desktop filter lists the session again instead.
  if (active_ && session_.sessionProfile && session_.sessionProfile->windowFilter != "currentSpace") followRowStates();
  if (!active_ || !session_.sessionProfile || session_.sessionProfile->windowFilter != "currentSpace") return;
  // The list is not replaced under an open context menu; the flag records that a refresh is still
  // owed.
  if (refresh_.contextMenuTracking) {
    refresh_.spaceRefreshPending = true;
    return;
  }
  if (session_.windowsLoaded) {
    refreshFilteredSession(*session_.sessionProfile, "desktop");
    return;
  }
  // The full list is still loading here. The revision is renewed even when no partial rows are on
  // screen, so it marks the desktop change in either case.
  partial_.partialSpaceRevision = Uuid::random();
  if (!partial_.partialFilteredVisible) return;
  partial_.partialFilteredVisible = false;
  partial_.partialFilteredAnchor.reset();
  // The partial rows belonged to the previous desktop. The expansion, selected tab and timer refer
  // to those rows and are cleared with them.
  session_.items.clear();
  expansion_.expandedPID.reset();
  setSelectedBrowserTab(std::nullopt);
  cancelExpandTimer();
  expansion_.expandTimer.reset();
  if (!pending_.pendingFrontmostFinish) {
    session_.currentNotice = findingNotice;
    renderNoticeOne(findingNotice);
    renderMirrors(expansion_.renderedExpandedPID, session_.currentNotice);
  }
}

void Switcher::windowSpacesDidChange() { followRowStates(); }

void Switcher::windowStatesDidChange() { followRowStates(); }

// Reads desktop and minimized states on a worker and applies them on the main loop through
// applyRowStates. At most one read runs at a time.
void Switcher::followRowStates() {
  if (!active_) return;
  if (!session_.windowsLoaded) {
    // The list's own read may have come before the change.
    refresh_.rowStatesStale = true;
    return;
  }
  // Changes during a read only set a flag, so however many arrive, one further read follows when
  // this one is applied.
  if (refresh_.rowStatesReading) {
    refresh_.rowStatesAgain = true;
    return;
  }
  // Only the window numbers and elements go to the read, which marks as the
  // list's did.
  std::vector<WindowItem> probes;
  for (const auto& row : session_.items) {
    // Results are matched back by window number, so a row without one could not receive its state.
    if (row.coldCandidate || !row.serverWindowID) continue;
    WindowItem probe;
    probe.serverWindowID = row.serverWindowID;
    probe.window = row.window;
    probes.push_back(std::move(probe));
  }
  if (probes.empty()) return;
  refresh_.rowStatesReading = true;
  std::weak_ptr<Switcher> weak = weak_from_this();
  // The worker posts back through this reference without locking the controller, so the loop has
  // to outlive the read.
  MainLoop& main = executors_.main;
  executors_.userInitiated.post(
      [weak, &main, session = session_.sessionID, spaces = platform_.spaces, probes = std::move(probes)]() mutable {
        std::map<uint32_t, RowStates> states;
        std::optional<SpaceMembershipReader> reader;
        if (spaces) reader = SpaceMembershipReader::create(spaces);
        if (reader) OtherDesktopRows::mark(*reader, probes);
        for (const auto& probe : probes) {
          // Creates an entry even when nothing can be read. Fields left empty mean unknown, and
          // applyRowStates then keeps the row's old value.
          RowStates& read = states[*probe.serverWindowID];
          if (reader) read.elsewhere = probe.otherDesktop;
          if (!probe.window) continue;
          // Set before the attribute is copied, because that call waits on the other application,
          // and one that hangs would otherwise hold up the remaining probes for longer.
          probe.window->setMessagingTimeout(windowListTimeout);
          if (auto value = probe.window->copyAttribute(ax::minimized)) read.minimized = value.value().boolean();
        }
        main.post([weak, session, states = std::move(states)] {
          if (auto self = weak.lock()) self->applyRowStates(session, states);
        });
      });
}

void Switcher::applyRowStates(const Uuid& session, const std::map<uint32_t, RowStates>& states) {
  // Cleared before the session is compared; otherwise a read that outlived its session would block
  // later ones.
  refresh_.rowStatesReading = false;
  bool changed = false;
  if (active_ && session_.sessionID == session) {
    // Rows the read did not cover (none of its windows), or whose state it
    // could not read, keep what they had.
    for (auto& row : session_.items) {
      if (row.coldCandidate || !row.serverWindowID) continue;
      auto found = states.find(*row.serverWindowID);
      if (found == states.end()) continue;
      const RowStates& read = found->second;
      if (read.elsewhere && row.otherDesktop != *read.elsewhere) {
        row.otherDesktop = *read.elsewhere;
        changed = true;
      }
      if (read.minimized && row.minimized != read.minimized) {
        row.minimized = read.minimized;
        changed = true;
      }
    }
  }
  // Runs even when these results were for an older session, because the new read takes its probes
  // from the current rows.
  if (refresh_.rowStatesAgain) {
    refresh_.rowStatesAgain = false;
    followRowStates();
  }
  if (changed) renderUnlessMenuOpen();
}

// Returns true when a refresh was attempted, even if the session could not be started again.
bool Switcher::refreshDisplayFilteredSessionIfNeeded() {
  if (!active_ || !session_.sessionProfile || session_.sessionProfile->windowFilter != "currentDisplay") return false;
  auto screen = neighbours_.panel ? neighbours_.panel->switcherScreen() : std::nullopt;
  bool needed;
  // Losing the screen counts as a change only if the session was filtered for one before.
  if (!screen) {
    needed = refresh_.sessionFilterDisplayID || refresh_.sessionFilterDisplayFrame;
  } else {
    // The frame is compared as well as the ID, so the same display going from 1920 to 2560 points
    // wide also triggers a refresh.
    needed = std::optional<std::string>(displayID(*screen)) != refresh_.sessionFilterDisplayID ||
             !refresh_.sessionFilterDisplayFrame || !(*refresh_.sessionFilterDisplayFrame == screen->frame);
  }
  if (!needed) return false;
  refreshFilteredSession(*session_.sessionProfile, "display");
  return true;
}

// Starts the session again through begin and carries over what the user had under way: query,
// selection, persistence and gesture. These are read before begin and written back after it, so a
// new field that must survive a refresh needs both steps.
void Switcher::refreshFilteredSession(const SwitcherProfile& profile, const std::string& location) {
  // A selection still pending from an earlier refresh wins, so two changes in quick succession
  // keep the row originally chosen instead of one from a half-built list.
  CarriedSelection carried =
      refresh_.pendingDisplaySelection ? *refresh_.pendingDisplaySelection : windowSelectionForRefresh();
  const bool searching = search_.searching;
  const std::string searchText = search_.searchText;
  const bool actionShortcutPending = session_.actionShortcutPending;
  const bool persistent = session_.sessionPersistent;
  const bool released = session_.persistentCommandReleased;
  const bool trackpad = session_.sessionTrackpadGesture;
  SessionOpening reopening;
  if (session_.sessionScrollGesture) reopening.trigger = SessionTrigger::scroll;
  // Comes second, so trackpad wins if both gesture flags are set.
  if (trackpad) reopening.trigger = SessionTrigger::trackpad;
  // Callers pass the profile held in session_, which begin may overwrite while still reading its
  // argument, hence the copy.
  const SwitcherProfile copy = profile;
  if (!begin(copy, reopening)) {
    setActive(false);
    if (neighbours_.panel) neighbours_.panel->orderOutPanel();
    showStatusToast("Couldn\u2019t refresh the switcher after the " + location + " changed.");
    return;
  }
  refresh_.pendingDisplaySelection = std::move(carried);
  refresh_.selectionRefreshLocation = location;
  search_.searching = searching;
  search_.searchText = searchText;
  session_.actionShortcutPending = actionShortcutPending;
  session_.sessionPersistent = persistent;
  session_.persistentCommandReleased = released;
  // The gesture has to be tied to the session begin has just made, since the earlier ID no longer
  // matches.
  if (trackpad) session_.trackpadSessionID = session_.sessionID;
}

// Carries the row itself, because an index into the old list means nothing in the new one. The
// flag is true when the row came from the combined search; a tab result or an index out of range
// falls back to session_.index.
CarriedSelection Switcher::windowSelectionForRefresh() const {
  if (search_.searching && search_.combinedSearchVisible) {
    const auto& results = search_.combinedSearch;
    if (results.selected >= 0 && results.selected < static_cast<int>(results.rows.size())) {
      if (auto* w = std::get_if<SwitcherSearchWindow>(&results.rows[static_cast<size_t>(results.selected)]))
        if (w->index >= 0 && w->index < static_cast<int>(session_.items.size()))
          return {session_.items[static_cast<size_t>(w->index)], true};
    }
  }
  if (session_.index >= 0 && session_.index < static_cast<int>(session_.items.size()))
    return {session_.items[static_cast<size_t>(session_.index)], false};
  return {std::nullopt, false};
}

// Goes from the strictest match to the loosest: the candidate's window number, the same
// accessibility element, the same process, then the same application. Without any of these there
// is no result.
std::optional<int> Switcher::preservedWindowSelection(const WindowItem& previous, const std::vector<WindowItem>& rows) {
  if (previous.coldCandidate) {
    std::optional<int> hit;
    int count = 0;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].processIdentity == previous.processIdentity && rows[i].serverWindowID &&
          *rows[i].serverWindowID == previous.coldCandidate->id) {
        hit = static_cast<int>(i);
        ++count;
      }
    // Two rows with the same number are ambiguous, so the search goes on with the looser rules
    // rather than picking one.
    if (count == 1) return hit;
  }
  if (previous.window) {
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].app == previous.app && rows[i].window && axEqual(rows[i].window, previous.window))
        return static_cast<int>(i);
  }
  if (previous.pid() >= 1) {
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].pid() == previous.pid() && rows[i].app == previous.app) return static_cast<int>(i);
  }
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].app == previous.app) return static_cast<int>(i);
  return std::nullopt;
}

// Asks whether the selected window can be found again without doubt: exactly one match needs no
// confirmation, none or several do. A selection that is no window never needs it.
bool Switcher::displayRefreshNeedsConfirmation(const std::optional<WindowItem>& selected,
                                               const std::vector<WindowItem>& rows) {
  if (!selected || !selected->representsWindow()) return false;
  int matches = 0;
  for (const auto& row : rows) {
    if (row.app != selected->app || row.processIdentity != selected->processIdentity) continue;
    // Numbers rule a row out only when both sides have one; otherwise the checks below decide.
    if (row.serverWindowID && selected->serverWindowID && *row.serverWindowID != *selected->serverWindowID) continue;
    if (selected->coldCandidate) {
      if (!row.serverWindowID || *row.serverWindowID != selected->coldCandidate->id) continue;
    } else if (!row.window || !selected->window || !axEqual(row.window, selected->window)) {
      continue;
    }
    ++matches;
  }
  return matches != 1;
}

// Only matters when the switcher is shown on all displays; the display holding the panel's
// midpoint is recorded.
void Switcher::recordSwitcherDisplay(const Rect& panelFrame) {
  if (readString(preferences_.get("displayID")) != "__all__") return;
  const Point mid{panelFrame.origin.x + panelFrame.size.width / 2, panelFrame.origin.y + panelFrame.size.height / 2};
  for (const auto& screen : platform_.screens.screens()) {
    const Rect& f = screen.frame;
    // The upper bounds are exclusive, so a midpoint on a shared edge has one owner: with frames 0
    // to 1920 and 1920 to 3840, x = 1920 belongs to the second.
    if (mid.x >= f.origin.x && mid.x < f.origin.x + f.size.width && mid.y >= f.origin.y &&
        mid.y < f.origin.y + f.size.height) {
      display_.interactionDisplayID = displayID(screen);
      return;
    }
  }
  // A midpoint outside the screens clears the record instead of leaving an old display in place.
  display_.interactionDisplayID.reset();
}

}  // namespace velkor
