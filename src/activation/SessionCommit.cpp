/*
 * Ends a switcher session and carries out its choice. finish() rules out the cases that cannot be
 * committed, in a fixed order, and sends the rest to a browser tab or to commitWindow.
 * commitWindow closes the session first and activates afterwards, either after a short delay or
 * through the early selection when the windows were not yet read. A choice made by search is
 * learned only through the confirmation callback given to activate().
 */
#include <algorithm>

#include "activation/ActivationController.h"
#include "activation/ActivationTexts.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

namespace {

bool validIndex(int index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }

}  // namespace

// An explicit commit differs in one respect: it goes ahead even when a display refresh has asked
// for a new selection.
void ActivationController::finish(bool explicitCommit) {
  auto s = switcher();
  if (!s) return;
  if (!s->active()) {
    endSession();
    return;
  }
  const auto& items = s->session().items;
  const auto& settings = s->settings();
  const bool searchOnOpen = s->session().sessionProfile && s->session().sessionProfile->searchOnOpen;
  // Filtering, a search on open and recency order can all change which row the index points to, so
  // an incomplete list is not committed under them.
  if (!s->session().windowsLoaded &&
      (settings.sessionUsesWindowFiltering() || searchOnOpen || settings.sessionUsesWindowRecency())) {
    // Postponed: the panel goes at once, the commit runs when the list is complete.
    s->postponeFinish();
    if (peers_.panel) {
      peers_.panel->orderOutPanel();
      peers_.panel->orderOutMirrors();
    }
    return;
  }
  if (s->refresh().displayRefreshNeedsSelection && !explicitCommit) {
    // Copied before endSession(), so the message does not depend on what the session keeps after
    // it ends.
    const std::string location = s->refresh().selectionRefreshLocation;
    endSession();
    toast(ActivationTexts::selectionLeftPrefix + location + ActivationTexts::selectionLeftSuffix);
    return;
  }
  if (!validIndex(s->session().index, items.size())) {
    endSession();
    return;
  }
  // A search without a match closes the panel and activates nothing.
  if (s->search().searching && !s->search().searchMatched) {
    endSession();
    return;
  }
  // The chosen tab is looked up again among the application's current tabs, because it may have
  // closed since it was selected.
  if (!s->search().searching && s->search().selectedBrowserTab) {
    const int32_t pid = items[static_cast<size_t>(s->session().index)].pid();
    const auto selected = *s->search().selectedBrowserTab;
    std::vector<BrowserBridgeResult> tabs;
    if (peers_.browserTabs) tabs = peers_.browserTabs->browserTabs(pid);
    auto found = std::find_if(tabs.begin(), tabs.end(), [&](const auto& tab) { return tab.selection == selected; });
    if (found != tabs.end() && peers_.switcher) {
      peers_.switcher->finishBrowserTab(*found);
      return;
    }
    endSession();
    toast(ActivationTexts::tabGone);
    return;
  }
  // Combined results mix tabs and windows. A tab is finished directly; a window result holds only
  // an index into the items, which must still be valid and still be a match before it is selected.
  if (s->search().searching && s->search().combinedSearchVisible) {
    const auto& combined = s->search().combinedSearch;
    if (!validIndex(combined.selected, combined.rows.size())) {
      endSession();
      toast(ActivationTexts::resultGone);
      return;
    }
    const auto& result = combined.rows[static_cast<size_t>(combined.selected)];
    if (const auto* tab = std::get_if<BrowserBridgeResult>(&result)) {
      if (peers_.switcher) {
        peers_.switcher->finishBrowserTab(*tab);
      } else {
        endSession();
        toast(ActivationTexts::resultGone);
      }
      return;
    }
    const int i = std::get<SwitcherSearchWindow>(result).index;
    const auto& matches = s->search().searchMatches;
    if (!validIndex(i, items.size()) || std::find(matches.begin(), matches.end(), i) == matches.end()) {
      // A persistent panel stays for another pick; any other panel would stay
      // on screen with its modifier released, so that session ends.
      if (!s->session().sessionPersistent) {
        endSession();
        toast(ActivationTexts::resultGone);
      }
      return;
    }
    s->select(i);
  }
  // Stays empty outside a search, and the confirmation callback then learns nothing.
  std::optional<std::string> query;
  if (s->search().searching) query = s->search().searchText;
  commitWindow(items[static_cast<size_t>(s->session().index)], std::move(query));
}

void ActivationController::commitWindow(const WindowItem& row, std::optional<std::string> query) {
  auto s = switcher();
  endSession();
  const Uuid session = s->session().sessionID;
  // Only a row with neither a window element nor an other-Space candidate needs the early
  // selection; either of them is enough to activate directly.
  if (!s->session().windowsLoaded && !row.window && !row.coldCandidate) {
    resolveEarlySelection(row, session);
    return;
  }
  std::weak_ptr<ActivationController> weak = weak_from_this();
  // The session ID is compared after the delay, so a switcher opened again in the meantime drops
  // this commit.
  executors_.main.postAfter(commitDelay, [weak, row, session, query] {
    auto self = weak.lock();
    if (!self) return;
    auto s = self->switcher();
    if (!s || s->active() || s->session().sessionID != session) return;
    OnConfirmed remember = [weak, row, session, query] {
      auto self = weak.lock();
      if (self && query) self->rememberSearchChoice(row, *query, session);
    };
    self->activate(row, true, remember, nullptr, true);
  });
}

// Runs after the activation, so everything is tested anew: same session, switcher closed, search
// and its remembering switched on, and the row's process still current.
void ActivationController::rememberSearchChoice(const WindowItem& row, const std::string& query, const Uuid& session) {
  auto s = switcher();
  if (!s || s->session().sessionID != session || s->active()) return;
  const auto& settings = s->settings();
  if (!settings.featureEnabled(FeatureId::search) || !settings.boolValue(SettingsKey::rememberChoices)) return;
  // A choice is learned only for a row with both a window element and a process identity.
  if (!row.window || !row.processIdentity || !check_.rowIsCurrent(row)) return;
  if (!peers_.switcher) return;
  peers_.switcher->searchChoices().remember(LearnedSearchTarget(row), query, peers_.switcher->locale());
  // The stored document for the query is replaced only once the window is seen
  // to show it; until then the old record stays.
  documentRecorder_->windowChosen(query, row, session);
}

}  // namespace velkor
