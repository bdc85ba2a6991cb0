#include "bridge/BrowserBridgeState.h"

#include <algorithm>
#include <cmath>

#include "bridge/BrowserFamily.h"

namespace velkor {
namespace {

constexpr int64_t maxTabID = int64_t{1} << 53;

std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(" \t\n\r\f\v");
  return text.substr(first, last - first + 1);
}

bool validToken(const std::string& token) {
  return token.size() == 64 && std::all_of(token.begin(), token.end(),
                                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

size_t textBytes(const std::vector<BrowserBridgeTab>& tabs) {
  size_t total = 0;
  for (const auto& tab : tabs) total += tab.title.size() + tab.url.size();
  return total;
}

// A tab whose title or address is over its byte limit is left out on its own:
// one long page title must not empty that browser's whole tab search.
bool oversize(const BrowserBridgeTab& tab) { return tab.title.size() > 2000 || tab.url.size() > 8192; }

bool validTabs(const std::vector<BrowserBridgeTab>& tabs) {
  if (tabs.size() > 10'000) return false;
  std::unordered_set<int64_t> ids;
  for (const auto& tab : tabs) {
    if (tab.id < 0 || tab.windowID < 0 || tab.id >= maxTabID || tab.windowID >= maxTabID) return false;
    if (tab.bounds) {
      for (double v : *tab.bounds) {
        if (!std::isfinite(v) || std::fabs(v) > 1'000'000) return false;
      }
      if ((*tab.bounds)[2] <= 0 || (*tab.bounds)[3] <= 0) return false;
    }
    if (!ids.insert(tab.id).second) return false;
  }
  return textBytes(tabs) <= 4u * 1024 * 1024;
}

}  // namespace

void BoundedMemory::insert(const std::string& key) {
  if (!set_.insert(key).second) return;
  order_.push_back(key);
  if (order_.size() > capacity_) {
    set_.erase(order_.front());
    order_.pop_front();
  }
}

bool BrowserBridgeState::connect(const BrowserBridgeConnection& connection) {
  const std::string key = connection.id.text();
  if (entries_.size() >= maxConnections || entries_.count(connection.id) || retired_.contains(key)) return false;
  if (connection.browser.processID < 1 || !BrowserFamilies::forBundle(connection.browser.bundleID)) return false;
  if (trimmed(connection.browser.generation).empty() || trimmed(connection.appName).empty() ||
      connection.browser.generation.size() > 256 || connection.appName.size() > 256)
    return false;
  entries_.emplace(connection.id, Entry{connection, std::nullopt, BoundedMemory(remembered)});
  order_.push_back(connection.id);
  return true;
}

void BrowserBridgeState::disconnect(const Uuid& id) {
  if (entries_.erase(id) == 0) return;
  retired_.insert(id.text());
  order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
  rebuildSearch();
}

bool BrowserBridgeState::replace(const Uuid& connection, const std::string& token, std::vector<BrowserBridgeTab> tabs,
                                 bool completeWindows) {
  auto it = entries_.find(connection);
  if (it == entries_.end()) return false;
  Entry& entry = it->second;
  auto refuse = [this, &entry] {
    entry.snapshot.reset();
    rebuildSearch();
    return false;
  };
  if (!validToken(token) || entry.tokens.contains(token) || tabs.size() > 10'000) return refuse();
  tabs.erase(std::remove_if(tabs.begin(), tabs.end(), oversize), tabs.end());
  if (!validTabs(tabs)) return refuse();
  size_t otherTabs = 0, otherBytes = 0;
  for (const auto& [id, other] : entries_) {
    if (id == connection || !other.snapshot) continue;
    otherTabs += other.snapshot->tabs.size();
    otherBytes += textBytes(other.snapshot->tabs);
  }
  if (otherTabs + tabs.size() > 20'000 || otherBytes + textBytes(tabs) > 8u * 1024 * 1024) return refuse();
  entry.tokens.insert(token);
  bool complete = completeWindows &&
                  std::all_of(tabs.begin(), tabs.end(), [](const BrowserBridgeTab& t) { return t.bounds.has_value(); });
  entry.snapshot = Snapshot{token, std::move(tabs), complete};
  rebuildSearch();
  return true;
}

void BrowserBridgeState::setLocale(std::string locale) {
  locale_ = std::move(locale);
  rebuildSearch();
}

void BrowserBridgeState::rebuildSearch() {
  searchRows_.clear();
  std::vector<SearchMatcher::Candidate> candidates;
  for (const auto& id : order_) {
    auto it = entries_.find(id);
    if (it == entries_.end() || !it->second.snapshot) continue;
    const Entry& entry = it->second;
    for (const auto& tab : entry.snapshot->tabs) {
      searchRows_.push_back(
          BrowserBridgeResult{BrowserBridgeSelection{id, entry.connection.browser, entry.snapshot->token, tab.id},
                              entry.connection.appName, tab, entry.snapshot->completeWindows});
      candidates.push_back({entry.connection.appName, tab.title + " " + tab.url});
    }
  }
  searchIndex_ = SearchMatcher::Index(candidates, locale_);
}

std::vector<BrowserBridgeResult> BrowserBridgeState::search(std::string_view query) const {
  std::vector<BrowserBridgeResult> out;
  for (size_t i : searchIndex_.rankedIndices(query)) out.push_back(searchRows_[i]);
  return out;
}

const BrowserBridgeState::Snapshot* BrowserBridgeState::snapshotFor(const BrowserBridgeSelection& selection) const {
  auto it = entries_.find(selection.connection);
  if (it == entries_.end() || !(it->second.connection.browser == selection.browser)) return nullptr;
  const auto& snapshot = it->second.snapshot;
  if (!snapshot || snapshot->token != selection.snapshot) return nullptr;
  return &*snapshot;
}

std::optional<BrowserBridgeTab> BrowserBridgeState::resolve(const BrowserBridgeSelection& selection) const {
  const Snapshot* snapshot = snapshotFor(selection);
  if (!snapshot) return std::nullopt;
  for (const auto& tab : snapshot->tabs) {
    if (tab.id == selection.tabID) return tab;
  }
  return std::nullopt;
}

bool BrowserBridgeState::hasCompleteWindows(const BrowserBridgeSelection& selection) const {
  auto tab = resolve(selection);
  return tab && tab->bounds && snapshotFor(selection)->completeWindows;
}

std::optional<BrowserBridgeConnection> BrowserBridgeState::connection(const Uuid& id) const {
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  return it->second.connection;
}

const std::vector<BrowserBridgeTab>* BrowserBridgeState::tabs(const Uuid& id) const {
  auto it = entries_.find(id);
  if (it == entries_.end() || !it->second.snapshot) return nullptr;
  return &it->second.snapshot->tabs;
}

}  // namespace velkor
