/*
 * Builds a searchable copy of Safari's tab list and turns a picked result back into the tab it
 * stands for. Search text and rows are shortened for display, while the full title and address are
 * kept apart for activation. Random marks drawn for each snapshot tie a selection to the snapshot
 * it came from.
 */
#include "browser_tabs/SafariSearchSnapshot.h"

#include <algorithm>

#include "foundation/Text.h"

namespace velkor {
namespace {

std::string hexOf(const Uuid& uuid) {
  std::string out;
  for (char c : uuid.text())
    if (c != '-') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool named(const std::string& text) { return !text.empty() && text != "missing value"; }

}  // namespace

std::optional<SafariSearchSnapshot> SafariSearchSnapshot::make(BrowserInstance browser,
                                                               const std::vector<SafariTabCandidate>& candidates,
                                                               const std::string& locale) {
  if (Text::asciiLowercase(browser.bundleID) != "com.apple.safari" || browser.processID <= 0 ||
      browser.generation.empty() || candidates.size() > SafariAutomationResponse::maxTabs)
    return std::nullopt;
  // Counted on the full texts before any row is made, so every copy of a duplicate is left out,
  // not just the later ones.
  std::map<std::pair<std::string, std::string>, int> fingerprints;
  for (const auto& c : candidates) ++fingerprints[{c.title, c.url}];
  SafariSearchSnapshot snapshot;
  snapshot.browser = std::move(browser);
  snapshot.connection = Uuid::random();
  snapshot.token = hexOf(Uuid::random()) + hexOf(Uuid::random());
  std::vector<SearchMatcher::Candidate> indexed;
  for (size_t p = 0; p < candidates.size(); ++p) {
    const auto& c = candidates[p];
    if (c.windowID < 1 || !named(c.title) || !named(c.url) || fingerprints[{c.title, c.url}] != 1) {
      ++snapshot.ambiguousCount;
      continue;
    }
    // The id is the position in the input, so skipped tabs leave gaps. For tabs A, A, B both As
    // are counted as ambiguous, and B gets id 2 but becomes rows[0].
    const auto id = static_cast<int64_t>(p);
    snapshot.choices[id] = c;
    BrowserBridgeTab tab{id,    c.windowID,  Text::graphemePrefix(c.title, 500), Text::graphemePrefix(c.url, 2048),
                         false, std::nullopt};
    // One entry here for each row, in the same order, because search uses the ranked positions
    // directly as row numbers. The text is taken before the tab is moved into its row.
    indexed.push_back({"Safari", tab.title + " " + tab.url});
    snapshot.rows.push_back(
        {{snapshot.connection, snapshot.browser, snapshot.token, id}, "Safari", std::move(tab), false});
  }
  snapshot.index = SearchMatcher::Index(indexed, locale);
  return snapshot;
}

std::vector<BrowserBridgeResult> SafariSearchSnapshot::search(std::string_view query) const {
  std::vector<BrowserBridgeResult> out;
  for (size_t i : index.rankedIndices(query)) out.push_back(rows[i]);
  return out;
}

// Browser, connection and token must all match, so an id from an earlier snapshot cannot pick
// whichever tab now has that number.
std::optional<SafariTabCandidate> SafariSearchSnapshot::resolve(const BrowserBridgeSelection& selection) const {
  if (!(selection.browser == browser) || selection.connection != connection || selection.snapshot != token)
    return std::nullopt;
  auto found = choices.find(selection.tabID);
  if (found == choices.end()) return std::nullopt;
  return found->second;
}

}  // namespace velkor
