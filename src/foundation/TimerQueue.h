#pragma once
// The schedule behind the loops and serial queues: entries ordered by due time,
// then by submission order. Not thread-safe; its owner holds the lock.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include "foundation/Executor.h"
#include "foundation/TimerId.h"

namespace velkor {

class TimerQueue {
 public:
  struct Due {
    TimerId id;
    double due = 0;
    std::shared_ptr<Task> task;  // shared so that cancel() during the run is safe
  };

  // Due times closer than this to "now" count as reached, so that sums of
  // intervals and sums of clock steps agree.
  static constexpr double tolerance = 1e-9;

  // interval > 0 is needed only when repeats is true.
  TimerId add(double due, double interval, bool repeats, bool firesDuringMenuTracking, Task task);
  // A one-shot entry due at `now` that goes before every other entry, after
  // the ones added this way before it; it runs while a menu is tracked.
  TimerId addFirst(double now, Task task);
  // Hands back the task of an entry that was still scheduled or running, so
  // that the caller destroys it outside its lock.
  std::shared_ptr<Task> cancel(TimerId id);
  // Takes the earliest entry allowed to run at `now`. While a menu is tracked,
  // entries not flagged for it are passed over and keep their place.
  std::optional<Due> popDue(double now, bool menuTracking);
  // Called after a popped entry ran: a repeating timer comes back at its next
  // multiple of the interval after `now` (missed firings collapse into one),
  // unless it was cancelled meanwhile.
  void finish(TimerId id, double now);
  std::optional<double> nextDue(bool menuTracking) const;
  // Entries waiting to run (a running repeating timer is not counted).
  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }

 private:
  struct Entry {
    double anchor = 0;  // first due time; later ones are anchor + n * interval
    std::uint64_t firing = 0;
    double interval = 0;
    bool repeats = false;
    bool menu = false;
    double due = 0;
    std::uint64_t sequence = 0;
    // Goes before the entries in the ordinary lane.
    bool first = false;
    std::shared_ptr<Task> task;
  };
  // lane (0: first), due, sequence, id
  using Key = std::tuple<int, double, std::uint64_t, std::uint64_t>;

  static Key keyOf(std::uint64_t id, const Entry& entry) {
    return Key{entry.first ? 0 : 1, entry.due, entry.sequence, id};
  }
  TimerId insert(Entry entry);
  void schedule(std::uint64_t id, Entry& entry);

  std::map<std::uint64_t, Entry> entries_;
  std::set<Key> order_;
  std::uint64_t nextId_ = 1;
  std::uint64_t nextSequence_ = 1;
};

}  // namespace velkor
