#pragma once
// Safari's tabs as type-to-search reads them: one row per tab that can be
// named without doubt (a window, a title and an address no other tab shares),
// counted when it cannot. Immutable once made.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "browser_tabs/SafariAutomation.h"
#include "search/BrowserBridgeSelection.h"
#include "search/SearchMatcher.h"

namespace velkor {

struct SafariSearchSnapshot {
  BrowserInstance browser;
  Uuid connection;
  std::string token;
  int ambiguousCount = 0;
  std::map<int64_t, SafariTabCandidate> choices;
  std::vector<BrowserBridgeResult> rows;
  SearchMatcher::Index index;

  static std::optional<SafariSearchSnapshot> make(BrowserInstance browser,
                                                  const std::vector<SafariTabCandidate>& candidates,
                                                  const std::string& locale);
  std::vector<BrowserBridgeResult> search(std::string_view query) const;
  std::optional<SafariTabCandidate> resolve(const BrowserBridgeSelection& selection) const;
};

}  // namespace velkor
