#include "foundation/TimerQueue.h"

#include <algorithm>
#include <cmath>

namespace velkor {

namespace {
// A repeating timer with no interval would starve everything else.
constexpr double minimumInterval = 1e-4;
}  // namespace

TimerId TimerQueue::add(double due, double interval, bool repeats, bool firesDuringMenuTracking, Task task) {
  Entry entry;
  entry.anchor = due;
  entry.interval = std::max(interval, minimumInterval);
  entry.repeats = repeats;
  entry.menu = firesDuringMenuTracking;
  entry.due = due;
  entry.task = std::make_shared<Task>(std::move(task));
  return insert(std::move(entry));
}

TimerId TimerQueue::addFirst(double now, Task task) {
  Entry entry;
  entry.anchor = now;
  entry.interval = minimumInterval;
  entry.menu = true;
  entry.due = now;
  entry.first = true;
  entry.task = std::make_shared<Task>(std::move(task));
  return insert(std::move(entry));
}

TimerId TimerQueue::insert(Entry entry) {
  std::uint64_t id = nextId_++;
  auto [it, inserted] = entries_.emplace(id, std::move(entry));
  schedule(id, it->second);
  return TimerId{id};
}

void TimerQueue::schedule(std::uint64_t id, Entry& entry) {
  entry.sequence = nextSequence_++;
  order_.insert(keyOf(id, entry));
}

std::shared_ptr<Task> TimerQueue::cancel(TimerId id) {
  auto it = entries_.find(id.value);
  if (it == entries_.end()) return nullptr;
  order_.erase(keyOf(id.value, it->second));
  std::shared_ptr<Task> task = std::move(it->second.task);
  entries_.erase(it);
  return task;
}

std::optional<TimerQueue::Due> TimerQueue::popDue(double now, bool menuTracking) {
  for (auto it = order_.begin(); it != order_.end(); ++it) {
    auto [lane, due, sequence, id] = *it;
    // Entries of the first lane were due when added.
    if (lane != 0 && due > now + tolerance) return std::nullopt;
    Entry& entry = entries_.at(id);
    if (menuTracking && !entry.menu) continue;
    Due result{TimerId{id}, due, entry.task};
    order_.erase(it);
    if (!entry.repeats) entries_.erase(id);
    return result;
  }
  return std::nullopt;
}

void TimerQueue::finish(TimerId id, double now) {
  auto it = entries_.find(id.value);
  if (it == entries_.end()) return;  // one-shot, or cancelled while running
  Entry& entry = it->second;
  if (!entry.repeats || order_.count(keyOf(id.value, entry))) return;
  std::uint64_t next = entry.firing + 1;
  double late = std::floor((now - entry.anchor) / entry.interval) + 1;
  if (late > static_cast<double>(next)) next = static_cast<std::uint64_t>(late);
  while (entry.anchor + static_cast<double>(next) * entry.interval <= now + tolerance) ++next;
  entry.firing = next;
  entry.due = entry.anchor + static_cast<double>(next) * entry.interval;
  schedule(id.value, entry);
}

std::optional<double> TimerQueue::nextDue(bool menuTracking) const {
  for (const auto& [lane, due, sequence, id] : order_) {
    if (!menuTracking || entries_.at(id).menu) return due;
  }
  return std::nullopt;
}

}  // namespace velkor
