/*
 * Two in-memory stores share one expiry rule and one layout: a map from a random Uuid to the
 * stored value, and a queue of the same Uuids in issue order that decides what is evicted first.
 * The registry issues a token for each value it accepts, while the pages store cuts a listing into
 * pages. Redeeming a cursor builds the next page and files what is left under a new cursor.
 * Lookups prune before they search, so an expired item is not handed out even if no timer has run.
 */
#pragma once
// What a velkorctl client has not yet redeemed: window tokens and the unsent
// rest of each listing under a one-use cursor. Both are bounded in count and
// in age (seconds of uptime passed in by the caller), so a forgotten listing
// never keeps window references alive for long. Main thread only.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/Uuid.h"

namespace velkor {

namespace WindowCommandExpiry {
// Expired when time went backwards, the age is not a number, or it reached the lifetime.
inline bool expired(double created, double now, double lifetime) {
  const double age = now - created;
  // A negative age would otherwise pass for fresh, and NaN compares false with everything, so both
  // need their own test. With created 100 and lifetime 30, an item is valid at 129.9 and expired
  // at 130.
  return now < created || std::isnan(age) || age >= lifetime;
}
}  // namespace WindowCommandExpiry

template <typename Value>
class WindowCommandRegistry {
 public:
  struct Entry {
    Value value;
    double created = 0;
  };

  WindowCommandRegistry(size_t capacity, double lifetime) : capacity_(capacity), lifetime_(lifetime) {}

  std::vector<std::pair<Uuid, Value>> store(const std::vector<Value>& values, double now) {
    if (!std::isfinite(now)) return {};
    prune(now);
    // Values beyond the capacity get no token. With capacity 5, four entries held and three new
    // values, the two oldest entries are evicted to make room.
    const size_t n = std::min(values.size(), capacity_);
    while (entries_.size() + n > capacity_ && !order_.empty()) {
      entries_.erase(order_.front());
      order_.pop_front();
    }
    std::vector<std::pair<Uuid, Value>> issued;
    issued.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      Uuid token = Uuid::random();
      entries_.insert_or_assign(token, Entry{values[i], now});
      order_.push_back(token);
      issued.emplace_back(token, values[i]);
    }
    return issued;
  }

  // A token works any number of times until it expires or is evicted.
  std::optional<Value> lookup(const Uuid& token, double now) {
    if (!std::isfinite(now)) return std::nullopt;
    prune(now);
    auto found = entries_.find(token);
    if (found == entries_.end()) return std::nullopt;
    return found->second.value;
  }

  void prune(double now) {
    std::deque<Uuid> kept;
    for (const auto& token : order_) {
      auto found = entries_.find(token);
      if (found == entries_.end()) continue;
      if (WindowCommandExpiry::expired(found->second.created, now, lifetime_)) {
        entries_.erase(found);
        continue;
      }
      kept.push_back(token);
    }
    order_ = std::move(kept);
  }

  void clear() {
    entries_.clear();
    order_.clear();
  }
  size_t size() const { return entries_.size(); }

 private:
  size_t capacity_;
  double lifetime_;
  std::map<Uuid, Entry> entries_;
  std::deque<Uuid> order_;
};

template <typename Value, typename Metadata>
class WindowCommandPages {
 public:
  struct Pending {
    std::vector<Value> values;
    Metadata metadata;
    size_t offset = 0;
    double created = 0;
  };
  struct Page {
    std::vector<Value> values;
    Metadata metadata;
    std::optional<Uuid> next;
  };

  WindowCommandPages(size_t pageSize, size_t maxSnapshots, double lifetime)
      : pageSize_(pageSize), maxSnapshots_(maxSnapshots), lifetime_(lifetime) {}

  Page makePage(const std::vector<Value>& values, const Metadata& metadata, size_t offset, double created) {
    const size_t end = offset + pageSize_;
    Page page;
    page.metadata = metadata;
    const size_t stop = std::min(end, values.size());
    if (offset < stop)
      page.values.assign(values.begin() + static_cast<std::ptrdiff_t>(offset),
                         values.begin() + static_cast<std::ptrdiff_t>(stop));
    // With a page size of 100 and 250 values, the offsets run 0, 100, 200; the last page holds 50
    // values and has no cursor, because its end of 300 is past the list.
    if (end < values.size()) {
      while (pending_.size() >= maxSnapshots_ && !order_.empty()) {
        pending_.erase(order_.front());
        order_.pop_front();
      }
      Uuid cursor = Uuid::random();
      pending_.insert_or_assign(cursor, Pending{values, metadata, end, created});
      order_.push_back(cursor);
      page.next = cursor;
    }
    return page;
  }

  // A cursor works once.
  std::optional<Page> next(const Uuid& cursor, double now) {
    if (!std::isfinite(now)) return std::nullopt;
    prune(now);
    auto found = pending_.find(cursor);
    if (found == pending_.end()) return std::nullopt;
    // Taken out of the map before makePage runs, because that call may evict from and insert into
    // the same map. The creation time travels along, so paging does not extend a listing's life.
    Pending listing = std::move(found->second);
    pending_.erase(found);
    std::erase(order_, cursor);
    return makePage(listing.values, listing.metadata, listing.offset, listing.created);
  }

  // Scans the whole queue rather than stopping at the first live cursor: a later page joins the
  // back with its listing's original creation time, so the queue is not sorted by age.
  void prune(double now) {
    std::deque<Uuid> kept;
    for (const auto& cursor : order_) {
      auto found = pending_.find(cursor);
      if (found == pending_.end()) continue;
      if (WindowCommandExpiry::expired(found->second.created, now, lifetime_)) {
        pending_.erase(found);
        continue;
      }
      kept.push_back(cursor);
    }
    order_ = std::move(kept);
  }

  void clear() {
    pending_.clear();
    order_.clear();
  }
  size_t pendingCount() const { return pending_.size(); }

 private:
  size_t pageSize_;
  size_t maxSnapshots_;
  double lifetime_;
  std::map<Uuid, Pending> pending_;
  std::deque<Uuid> order_;
};

}  // namespace velkor
