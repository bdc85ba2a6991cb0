// Refreshing a filtered session after Space and display changes, and finding
// the selected row again in a new list.
#include "core/Switcher.h"
#include "platform/PreferenceReaders.h"

namespace velkor {

void Switcher::activeSpaceDidChange() {
  if (!active_ || !session.sessionProfile || session.sessionProfile->windowFilter != "currentSpace") return;
  if (refresh.contextMenuTracking) {
    refresh.spaceRefreshPending = true;
    return;
  }
  if (session.windowsLoaded) {
    refreshFilteredSession(*session.sessionProfile, "desktop");
    return;
  }
  partial.partialSpaceRevision = Uuid::random();
  if (!partial.partialFilteredVisible) return;
  partial.partialFilteredVisible = false;
  partial.partialFilteredAnchor.reset();
  session.items.clear();
  expansion.expandedPID.reset();
  setSelectedBrowserTab(std::nullopt);
  cancelExpandTimer();
  expansion.expandTimer.reset();
  if (!pending.pendingFrontmostFinish) {
    session.currentNotice = findingNotice;
    renderNoticeOne(findingNotice);
    renderMirrors(expansion.renderedExpandedPID, session.currentNotice);
  }
}

bool Switcher::refreshDisplayFilteredSessionIfNeeded() {
  if (!active_ || !session.sessionProfile || session.sessionProfile->windowFilter != "currentDisplay") return false;
  auto screen = neighbours_.panel ? neighbours_.panel->switcherScreen() : std::nullopt;
  bool needed;
  if (!screen) {
    needed = refresh.sessionFilterDisplayID || refresh.sessionFilterDisplayFrame;
  } else {
    needed = std::optional<std::string>(displayID(*screen)) != refresh.sessionFilterDisplayID ||
             !refresh.sessionFilterDisplayFrame || !(*refresh.sessionFilterDisplayFrame == screen->frame);
  }
  if (!needed) return false;
  refreshFilteredSession(*session.sessionProfile, "display");
  return true;
}

void Switcher::refreshFilteredSession(const SwitcherProfile& profile, const std::string& location) {
  CarriedSelection carried =
      refresh.pendingDisplaySelection ? *refresh.pendingDisplaySelection : windowSelectionForRefresh();
  const bool searching = search.searching;
  const std::string searchText = search.searchText;
  const bool actionShortcutPending = session.actionShortcutPending;
  const bool persistent = session.sessionPersistent;
  const bool released = session.persistentCommandReleased;
  const bool scroll = session.sessionScrollGesture;
  const bool trackpad = session.sessionTrackpadGesture;
  const SwitcherProfile copy = profile;
  if (!begin(copy, false, false, scroll, trackpad)) {
    setActive(false);
    if (neighbours_.panel) neighbours_.panel->orderOutPanel();
    showStatusToast("Couldn\u2019t refresh the switcher after the " + location + " changed.");
    return;
  }
  refresh.pendingDisplaySelection = std::move(carried);
  refresh.selectionRefreshLocation = location;
  search.searching = searching;
  search.searchText = searchText;
  session.actionShortcutPending = actionShortcutPending;
  session.sessionPersistent = persistent;
  session.persistentCommandReleased = released;
  if (trackpad) session.trackpadSessionID = session.sessionID;
}

CarriedSelection Switcher::windowSelectionForRefresh() const {
  if (search.searching && search.combinedSearchVisible) {
    const auto& results = search.combinedSearch;
    if (results.selected >= 0 && results.selected < static_cast<int>(results.rows.size())) {
      if (auto* w = std::get_if<SwitcherSearchWindow>(&results.rows[static_cast<size_t>(results.selected)]))
        if (w->index >= 0 && w->index < static_cast<int>(session.items.size()))
          return {session.items[static_cast<size_t>(w->index)], true};
    }
  }
  if (session.index >= 0 && session.index < static_cast<int>(session.items.size()))
    return {session.items[static_cast<size_t>(session.index)], false};
  return {std::nullopt, false};
}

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

bool Switcher::displayRefreshNeedsConfirmation(const std::optional<WindowItem>& selected,
                                               const std::vector<WindowItem>& rows) {
  if (!selected || !selected->representsWindow()) return false;
  int matches = 0;
  for (const auto& row : rows) {
    if (row.app != selected->app || row.processIdentity != selected->processIdentity) continue;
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

bool Switcher::switcherPanelContains(const Point& point) const {
  return neighbours_.panel && neighbours_.panel->panelContains(point);
}

void Switcher::recordSwitcherDisplay(const Rect& panelFrame) {
  if (readString(preferences_.get("displayID")) != "__all__") return;
  const Point mid{panelFrame.origin.x + panelFrame.size.width / 2, panelFrame.origin.y + panelFrame.size.height / 2};
  for (const auto& screen : platform_.screens.screens()) {
    const Rect& f = screen.frame;
    if (mid.x >= f.origin.x && mid.x < f.origin.x + f.size.width && mid.y >= f.origin.y &&
        mid.y < f.origin.y + f.size.height) {
      display.interactionDisplayID = displayID(screen);
      return;
    }
  }
  display.interactionDisplayID.reset();
}

}  // namespace velkor
