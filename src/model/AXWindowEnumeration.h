#pragma once
// Runs one transform per input on a few workers of its own, hands each result
// to a callback as soon as it exists and returns all results in input order.
// Inputs are claimed in a chosen order (some positions first).
#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace velkor::AXWindowEnumeration {

// The claim order of one run. The cursor only grows, under the lock.
class WorkQueue {
 public:
  // Priority positions first (in range, first occurrence only), then every
  // other position ascending.
  WorkQueue(size_t count, const std::vector<int>& priority);

  // The next position to work on; none when every position was handed out.
  std::optional<size_t> claim();

  const std::vector<size_t>& indices() const { return indices_; }

 private:
  std::mutex lock_;
  std::vector<size_t> indices_;
  size_t cursor_ = 0;
};

// One result slot per input, each written once under the lock.
template <typename T>
class Results {
 public:
  explicit Results(size_t count) : values_(count) {}

  // The stored value stays put and no one writes the slot again, so the
  // reference may be read outside the lock until ordered() runs.
  const T& store(size_t position, T value) {
    std::lock_guard guard(lock_);
    values_[position] = std::move(value);
    return *values_[position];
  }

  // Every slot's value in position order; called after all workers finished.
  std::vector<T> ordered() {
    std::lock_guard guard(lock_);
    std::vector<T> out;
    out.reserve(values_.size());
    for (auto& value : values_) out.push_back(std::move(*value));
    return out;
  }

 private:
  std::mutex lock_;
  std::vector<std::optional<T>> values_;
};

// Blocks until every input is done. `limit` bounds the workers (at least one
// runs); `onResult` (may be empty) runs on the worker that produced the result,
// after the result is in its slot. An exception from a transform or callback
// is carried out of the call once every worker has stopped.
template <typename Input, typename Transform, typename T = std::decay_t<std::invoke_result_t<Transform&, const Input&>>>
std::vector<T> map(const std::vector<Input>& inputs, int limit, const std::vector<int>& priority,
                   const std::type_identity_t<std::function<void(size_t, const T&)>>& onResult, Transform transform) {
  if (inputs.empty()) return {};
  Results<T> results(inputs.size());
  WorkQueue queue(inputs.size(), priority);
  size_t workers = std::min(inputs.size(), static_cast<size_t>(std::max(limit, 1)));

  std::mutex failureLock;
  std::exception_ptr failure;
  auto work = [&] {
    while (auto position = queue.claim()) {
      try {
        const T& stored = results.store(*position, transform(inputs[*position]));
        if (onResult) onResult(*position, stored);
      } catch (...) {
        std::lock_guard guard(failureLock);
        if (!failure) failure = std::current_exception();
      }
    }
  };

  std::vector<std::thread> threads;
  threads.reserve(workers);
  try {
    for (size_t i = 0; i < workers; ++i) threads.emplace_back(work);
  } catch (...) {
    // Could not start every worker: the ones that run still drain the queue.
    if (threads.empty()) work();
  }
  for (auto& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
  return results.ordered();
}

}  // namespace velkor::AXWindowEnumeration
