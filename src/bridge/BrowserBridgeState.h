#pragma once
// The tab snapshots of all bridge connections. Main thread only.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/Uuid.h"
#include "search/SearchMatcher.h"
#include "search/BrowserBridgeSelection.h"

namespace velkor {

struct BrowserBridgeConnection {
  Uuid id;
  BrowserInstance browser;
  std::string appName;
  friend bool operator==(const BrowserBridgeConnection&, const BrowserBridgeConnection&) = default;
};

// A set that remembers at most `capacity` entries, forgetting the oldest, so
// that checks against reuse never turn into a permanent refusal.
class BoundedMemory {
 public:
  explicit BoundedMemory(size_t capacity) : capacity_(capacity) {}
  bool contains(const std::string& key) const { return set_.count(key) != 0; }
  void insert(const std::string& key);
  size_t size() const { return set_.size(); }

 private:
  size_t capacity_;
  std::deque<std::string> order_;
  std::unordered_set<std::string> set_;
};

class BrowserBridgeState {
 public:
  static constexpr size_t maxConnections = 32;
  static constexpr size_t remembered = 100'000;

  bool connect(const BrowserBridgeConnection& connection);
  void disconnect(const Uuid& id);
  bool replace(const Uuid& connection, const std::string& token, std::vector<BrowserBridgeTab> tabs,
               bool completeWindows);
  std::optional<BrowserBridgeTab> resolve(const BrowserBridgeSelection& selection) const;
  bool hasCompleteWindows(const BrowserBridgeSelection& selection) const;

  // Every row in merged order for a query without words; otherwise the rows
  // matching every word, best first, ties in row order.
  std::vector<BrowserBridgeResult> search(std::string_view query) const;
  // The locale the search index folds in; rebuilds the index.
  void setLocale(std::string locale);

  const std::vector<Uuid>& order() const { return order_; }
  std::optional<BrowserBridgeConnection> connection(const Uuid& id) const;
  // The current snapshot's token and tabs of one connection.
  const std::vector<BrowserBridgeTab>* tabs(const Uuid& id) const;

 private:
  struct Snapshot {
    std::string token;
    std::vector<BrowserBridgeTab> tabs;
    bool completeWindows = false;
  };
  struct Entry {
    BrowserBridgeConnection connection;
    std::optional<Snapshot> snapshot;
    BoundedMemory tokens{remembered};
  };
  const Snapshot* snapshotFor(const BrowserBridgeSelection& selection) const;
  void rebuildSearch();

  std::map<Uuid, Entry> entries_;
  std::vector<Uuid> order_;
  BoundedMemory retired_{remembered};
  std::string locale_;
  std::vector<BrowserBridgeResult> searchRows_;
  SearchMatcher::Index searchIndex_;
};

}  // namespace velkor
