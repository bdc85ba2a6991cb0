/*
 * Turns clicks on the panel into commits, expansions and window actions, and lays out the
 * thumbnail hover buttons. A button remembers the session and row it was drawn for, and the click
 * handlers pass it through targetIndex to find that row in the current list, which may have
 * changed since. They act only in an active, persistent session. A click then either ends the
 * session through finish(true), changes the expansion, or hands the row to the window actions.
 */
#include <algorithm>

#include "activation/ActivationController.h"
#include "foundation/Text.h"
#include "settings/FeatureIds.h"

namespace velkor {

namespace {

bool sameWindowOnOtherSpace(const ColdWindowCandidate& a, const ColdWindowCandidate& b) { return a == b; }

// A query of blanks alone is not an active search: "  " trims to an empty text, so rows are not
// limited to the matches.
bool activeSearch(const Switcher& s) {
  return s.search().searching && !Text::trimmedWhitespaceAndNewlines(s.search().searchText).empty();
}

// True while a filtered part of the list is on screen and the full list is still loading; close
// and thumbnail buttons do nothing in that time.
bool partialListLoading(const Switcher& s) { return s.partial().partialFilteredVisible && !s.session().windowsLoaded; }

// The thumbnail hover buttons' identifiers: the names the panel gives them
// and reports back on a click.
constexpr const char* closeButtonIdentifier = "w";
constexpr const char* minimizeButtonIdentifier = "t";
constexpr const char* fullScreenButtonIdentifier = "f";

// The close identifier gives no action here, because closing has its own handler. An unknown or
// absent identifier also gives none, and the click is ignored.
std::optional<WindowAction> thumbnailAction(const std::optional<std::string>& identifier) {
  if (identifier == minimizeButtonIdentifier) return WindowAction::toggleMinimized;
  if (identifier == fullScreenButtonIdentifier) return WindowAction::toggleFullScreen;
  return std::nullopt;
}

}  // namespace

// Finds the present index of the row a button was drawn for, or nothing when the session differs
// or the match is ambiguous. The strictest evidence the button holds is used first: the
// other-Space candidate, then the window element, then, if allowed, just the application.
std::optional<int> ActivationController::targetIndex(const TargetButton& button, bool allowAppFallback) const {
  auto s = switcher();
  if (!s || !button.boundSession || *button.boundSession != s->session().sessionID || !button.boundItem) {
    return std::nullopt;
  }
  const WindowItem& bound = *button.boundItem;
  const auto& items = s->session().items;
  std::vector<int> candidates;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].app == bound.app) candidates.push_back(static_cast<int>(i));
  }
  std::optional<int> result;
  // A window on another Space needs exactly one matching row. None or several end the lookup, with
  // no fallback to the application.
  if (bound.coldCandidate) {
    std::vector<int> kept;
    for (int i : candidates) {
      const auto& row = items[static_cast<size_t>(i)];
      if (row.processIdentity == bound.processIdentity && row.coldCandidate &&
          sameWindowOnOtherSpace(*row.coldCandidate, *bound.coldCandidate)) {
        kept.push_back(i);
      }
    }
    if (kept.size() != 1) return std::nullopt;
    result = kept.front();
  }
  if (bound.window) {
    // Process number, identity and element must all agree. Two matching rows are refused as
    // ambiguous, while no match leaves the result open for the fallback below.
    std::vector<int> kept;
    for (int i : candidates) {
      const auto& row = items[static_cast<size_t>(i)];
      if (row.window && row.pid() == bound.pid() && row.processIdentity == bound.processIdentity &&
          axEqual(row.window, bound.window)) {
        kept.push_back(i);
      }
    }
    if (kept.size() > 1) return std::nullopt;
    if (kept.size() == 1) result = kept.front();
  }
  // The fallback takes the application's first row. It is refused during a search if the button
  // stood for a window, since the first row could be a different window from the one clicked.
  if (!result && !bound.coldCandidate) {
    if (!allowAppFallback) return std::nullopt;
    if (bound.window && s->search().searching) return std::nullopt;
    if (candidates.empty()) return std::nullopt;
    result = candidates.front();
  }
  // Search matches are indices into the item list. With matches {1, 4}, a button that resolves to
  // row 2 is ignored because that row is filtered out.
  if (result && activeSearch(*s)) {
    const auto& matches = s->search().searchMatches;
    if (std::find(matches.begin(), matches.end(), *result) == matches.end()) return std::nullopt;
  }
  return result;
}

// Selects the application, then commits it or toggles its expansion. It commits directly when
// there is nothing to choose between.
void ActivationController::clickApp(const TargetButton& button) {
  auto s = switcher();
  if (!s || !s->active() || !s->session().sessionPersistent) return;
  auto i = targetIndex(button, true);
  if (!i) return;
  s->chooseRow(*i);
  // A copy, so that later calls that change the list cannot leave it dangling.
  const WindowItem row = s->session().items[static_cast<size_t>(*i)];
  s->setSelectedBrowserTab(std::nullopt);
  const int32_t pid = row.pid();
  const auto& settings = s->settings();
  const bool appsOnly = settings.featureEnabled(FeatureId::layouts) && s->session().sessionProfile &&
                        s->session().sessionProfile->layout == "appsOnly";
  if (appsOnly || activeSearch(*s)) {
    finish(true);
    return;
  }
  s->cancelScheduledExpansion();
  // Expansion needs at least two windows or two browser tabs. One window with three tabs expands;
  // one window with one tab commits at once.
  const auto windowRows = std::count_if(s->session().items.begin(), s->session().items.end(),
                                        [&](const WindowItem& r) { return r.pid() == pid && r.representsWindow(); });
  const size_t tabs = peers_.browserTabs ? peers_.browserTabs->browserTabs(pid).size() : 0;
  if (windowRows < 2 && tabs < 2) {
    finish(true);
    return;
  }
  // A second click on the expanded application folds it again.
  if (s->expansion().expandedPID == pid) {
    s->collapseExpansion();
    return;
  }
  s->expandApplication(pid);
  s->render();
  if (peers_.previews) peers_.previews->refreshPreviews();
}

void ActivationController::clickWindow(const TargetButton& button) {
  auto s = switcher();
  if (!s || !s->active() || !s->session().sessionPersistent) return;
  // A button that stands for no window may fall back to its application's first row. A real
  // window's button may not, so a closed window is never replaced by a sibling.
  const bool placeholder = !button.boundItem || !button.boundItem->representsWindow();
  auto i = targetIndex(button, placeholder);
  if (!i) return;
  s->select(*i);
  s->setSelectedBrowserTab(std::nullopt);
  finish(true);
}

void ActivationController::clickCloseWindow(const TargetButton& button) {
  auto s = switcher();
  if (!s || !s->active() || !s->session().sessionPersistent || partialListLoading(*s)) return;
  auto i = targetIndex(button, false);
  if (!i) return;
  s->select(*i);
  if (peers_.windowActions) peers_.windowActions->closeSelection(s->session().items[static_cast<size_t>(*i)]);
}

// Acts on the selected row instead of a clicked button, so it needs a bounds check but no lookup
// through targetIndex.
void ActivationController::closeSelected() {
  auto s = switcher();
  if (!s) return;
  const int index = s->session().index;
  if (index < 0 || static_cast<size_t>(index) >= s->session().items.size()) return;
  if (peers_.windowActions) peers_.windowActions->closeSelection(s->session().items[static_cast<size_t>(index)]);
}

void ActivationController::clickThumbnailAction(const TargetButton& button) {
  auto s = switcher();
  if (!s || !s->active() || !s->session().sessionPersistent || partialListLoading(*s)) return;
  if (!s->settings().featureEnabled(FeatureId::windowActions)) return;
  const auto action = thumbnailAction(button.identifier);
  if (!action) return;
  auto i = targetIndex(button, false);
  if (!i) return;
  const WindowItem row = s->session().items[static_cast<size_t>(*i)];
  // Checked before select(), so that a click on a row whose process is gone leaves the selection
  // as it was.
  if (!check_.rowIsCurrent(row)) return;
  s->select(*i);
  if (peers_.windowActions) peers_.windowActions->performWindowAction(*action, row);
}

// Builds the hover buttons for one row; the result is empty when the row is no window, the index
// is out of range or the list is partly loaded. The identifiers set here are what thumbnailAction
// reads back on a click.
std::vector<ThumbnailActionButton> ActivationController::thumbnailActions(const Size& cell, int index,
                                                                          bool includeClose) const {
  std::vector<ThumbnailActionButton> out;
  auto s = switcher();
  if (!s || !s->session().sessionPersistent || partialListLoading(*s)) return out;
  if (index < 0 || static_cast<size_t>(index) >= s->session().items.size()) return out;
  const WindowItem& row = s->session().items[static_cast<size_t>(index)];
  if (!row.representsWindow()) return out;
  if (includeClose) out.push_back({"\u00D7", closeButtonIdentifier, "Close " + row.title, "clickCloseWindow:", {}});
  if (s->settings().featureEnabled(FeatureId::windowActions)) {
    out.push_back({"\u2212",
                   minimizeButtonIdentifier,
                   (row.minimized == true ? "Restore " : "Minimize ") + row.title,
                   "clickThumbnailAction:",
                   {}});
    out.push_back(
        {"\u2197", fullScreenButtonIdentifier, "Toggle full screen for " + row.title, "clickThumbnailAction:", {}});
  }
  // Slots are fixed from the right edge whether or not the close button is there.
  const double right = cell.width - 28 - (includeClose ? 0 : 24);
  // Slots run leftwards in steps of 24. In a cell 200 wide and 120 high with a close button, the x
  // positions are 172, 148 and 124, all at y 92. Without it the two others keep 148 and 124.
  for (size_t p = 0; p < out.size(); ++p) {
    out[p].frame = Rect{{right - 24.0 * static_cast<double>(p), cell.height - 28}, {22, 22}};
  }
  return out;
}

}  // namespace velkor
