/*
 * Runs each change of the search text through one path: trim it, rank the rows, lift at most one
 * earlier choice to the front, then hand the result to the Switcher and set the expanded
 * application. The earlier choice comes from the choices held here or, failing that, from the
 * stored document history. The Switcher is held weakly and arrives through attach(); until then,
 * and after it is gone, updateSearch() does nothing.
 */
#include "core/SessionSearch.h"

#include <algorithm>
#include <set>

#include "core/Switcher.h"
#include "foundation/Text.h"
#include "model/ProcessIdentityResolver.h"
#include "platform/PreferenceReaders.h"
#include "search/SearchDocumentHistory.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

SessionSearch::SessionSearch(const KernelProcessInfo& kernel, const Workspace& workspace, std::string locale)
    : kernel_(kernel), workspace_(workspace), locale_(std::move(locale)) {}

bool SessionSearch::identityCurrent(const WindowItem& row) const {
  return row.processIdentity && row.app &&
         applicationIdentityIsCurrent(kernel_, *row.processIdentity, *row.app, workspace_);
}

// Looser than identityCurrent(): a row made without an identity passes as long as its application
// runs under a valid process number.
bool SessionSearch::sameProcessStill(const WindowItem& row) const {
  if (row.processIdentity) return identityCurrent(row);
  return row.app && row.app->processIdentifier() >= 1 && !row.app->isTerminated();
}

void SessionSearch::updateSearch(bool preservingSelection) {
  auto owner = switcher_.lock();
  if (!owner) return;
  Switcher& s = *owner;
  const auto& settings = s.settings();
  const Preferences& preferences = settings.preferences();
  const auto& search = s.search();

  const std::string query = Text::trimmedWhitespaceAndNewlines(search.searchText);
  // Blank text ends the search and brings back the normal list, with the expansion scheduled again
  // as outside a search.
  if (query.empty()) {
    s.clearSearchMatches();
    s.setExpandedApplication(std::nullopt);
    s.render();
    s.scheduleExpansion();
    return;
  }

  const auto& items = s.session().items;
  const bool appsOnly = settings.appsOnlyLayout();
  std::vector<SearchMatcher::Candidate> candidates;
  candidates.reserve(items.size());
  // One candidate per row, in row order, so a ranked index is also an index into items. With
  // applications only, the title is left blank and can't cause a match.
  for (const auto& row : items)
    candidates.push_back({row.app ? row.app->localizedName().value_or("") : "", appsOnly ? "" : row.title});
  std::vector<int> matches;
  for (auto i : searchMatcherCache_.rankedIndices(query, candidates, locale_)) matches.push_back(static_cast<int>(i));

  const bool searchFeature = settings.featureEnabled(FeatureId::search);
  const bool rememberChoices = readBool(preferences.get(SettingsKey::rememberChoices)).value_or(false);
  std::optional<LearnedSearchTarget> remembered;
  if (!appsOnly && searchFeature && rememberChoices) remembered = searchChoices_.choice(query, locale_);

  bool promoted = false;
  if (remembered) {
    // A remembered window counts just while its process is the same one; a reused process number
    // must not lift a stranger's window.
    if (auto* target = std::get_if<WindowItem>(&*remembered);
        target && target->window && target->processIdentity && identityCurrent(*target)) {
      std::vector<size_t> found;
      for (size_t k = 0; k < matches.size(); ++k) {
        const auto& row = items[static_cast<size_t>(matches[k])];
        if (row.processIdentity != target->processIdentity || !identityCurrent(row)) continue;
        if (!row.window || !axEqual(row.window, target->window)) continue;
        // Numbers are compared when both sides have one; a missing number doesn't rule the row
        // out, since the elements already match.
        if (row.serverWindowID && target->serverWindowID && *row.serverWindowID != *target->serverWindowID) continue;
        found.push_back(k);
      }
      // Two rows that fit make the choice ambiguous, and the ranking is left alone. With matches
      // {4, 2, 7} and a single hit at position 2, the result is {7, 4, 2}.
      if (found.size() == 1) {
        const int picked = matches[found.front()];
        matches.erase(matches.begin() + static_cast<std::ptrdiff_t>(found.front()));
        matches.insert(matches.begin(), picked);
        promoted = true;
      }
    }
  }

  const bool rememberedTab = remembered && std::holds_alternative<BrowserBridgeSelection>(*remembered);
  // The stored history is a fallback. It waits until the windows are loaded and no window filter
  // applies, because a document that looks unique in a partial list might not be unique in the
  // full one.
  if (!promoted && !appsOnly && !rememberedTab && searchFeature && rememberChoices &&
      readBool(preferences.get(SettingsKey::persistDocuments)).value_or(false) && s.session().windowsLoaded &&
      !settings.sessionUsesWindowFiltering()) {
    if (auto choice = SearchDocumentHistory::choice(query, preferences, locale_)) {
      std::vector<SearchDocumentCandidate> documents;
      documents.reserve(items.size());
      for (const auto& row : items) documents.push_back(SearchDocumentCandidate::fromRow(row));
      if (auto row = SearchDocumentMatcher::unique(*choice, documents); row && sameProcessStill(items[*row])) {
        auto at = std::find(matches.begin(), matches.end(), static_cast<int>(*row));
        // The history reorders matches but adds none: a row the text doesn't match stays out.
        if (at != matches.end()) {
          const int picked = *at;
          matches.erase(at);
          matches.insert(matches.begin(), picked);
        }
      }
    }
  }

  const std::vector<BrowserBridgeResult> tabs =
      browserTabs_ && !appsOnly ? browserTabs_->searchTabs(query) : std::vector<BrowserBridgeResult>{};
  std::optional<BrowserBridgeSelection> preferredTab;
  if (rememberedTab) preferredTab = std::get<BrowserBridgeSelection>(*remembered);

  // The session's index is used as a row position just after a true result. Otherwise the expanded
  // application stays as it was.
  if (s.applySearchMatches(std::move(matches), tabs, preservingSelection, preferredTab)) {
    const int32_t pid = items[static_cast<size_t>(s.session().index)].pid();
    if (appsOnly) {
      s.setExpandedApplication(std::nullopt);
    } else if (settings.featureEnabled(FeatureId::layouts) && settings.selectedLayout() == "grid") {
      s.setExpandedApplication(pid);
    } else {
      // Outside the grid, expanding makes sense from two windows up. Rows that stand for the
      // application itself have neither a window nor a cold candidate and aren't counted.
      int windows = 0;
      for (const auto& row : items)
        if (row.pid() == pid && (row.window || row.coldCandidate)) ++windows;
      if (windows >= 2)
        s.setExpandedApplication(pid);
      else
        s.setExpandedApplication(std::nullopt);
    }
  }
  s.render();
}

}  // namespace velkor
