#pragma once
// A bounded parallel map: at most `maxConcurrent` items run at once (the
// caller's thread is one of them) and the caller blocks until all are done.
// Its helpers come from `helpers`, a pool kept for this (starting threads for
// every call cost more than the work on a machine that had been idle), else
// they are threads of its own. The caller never waits for a helper that has
// not begun: it takes every item left itself, and a helper that begins after
// that finds nothing to do, so calling it from inside a pool thread, or while
// the helpers are busy, cannot deadlock. If items throw, the remaining items
// are skipped and the exception of the lowest-numbered failing item is
// rethrown to the caller.
#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/Executor.h"

namespace velkor {

class ParallelMap {
 public:
  // inlineInOrder runs every item on the caller's thread in input order, for
  // deterministic tests.
  enum class Mode { threads, inlineInOrder };

  explicit ParallelMap(std::size_t maxConcurrent, Mode mode = Mode::threads, Executor* helpers = nullptr);

  std::size_t maxConcurrent() const { return maxConcurrent_; }
  Mode mode() const { return mode_; }

  // Calls body(i) for every i in [0, count).
  void forEachIndex(std::size_t count, const std::function<void(std::size_t)>& body) const;

  // Results keep the order of the input.
  template <typename T, typename F>
  auto map(const std::vector<T>& items, F&& f) const -> std::vector<std::invoke_result_t<F&, const T&>>;

 private:
  std::size_t maxConcurrent_;
  Mode mode_;
  Executor* helpers_;
};

template <typename T, typename F>
auto ParallelMap::map(const std::vector<T>& items, F&& f) const -> std::vector<std::invoke_result_t<F&, const T&>> {
  using R = std::invoke_result_t<F&, const T&>;
  static_assert(!std::is_void_v<R>, "use forEachIndex for work without results");
  std::vector<std::optional<R>> slots(items.size());
  forEachIndex(items.size(), [&](std::size_t i) { slots[i].emplace(f(items[i])); });
  std::vector<R> results;
  results.reserve(slots.size());
  for (auto& slot : slots) results.push_back(std::move(*slot));
  return results;
}

}  // namespace velkor
