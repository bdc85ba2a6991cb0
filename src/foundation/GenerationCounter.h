#pragma once
// Marks state that results were computed for: a result carries the generation
// it was asked for and is dropped when the counter has moved on.
#include <atomic>
#include <cstdint>

namespace velkor {

class GenerationCounter {
 public:
  std::uint64_t current() const { return value_.load(); }
  // Starts a new generation and returns it.
  std::uint64_t advance() { return value_.fetch_add(1) + 1; }
  bool isCurrent(std::uint64_t generation) const { return generation == value_.load(); }

 private:
  std::atomic<std::uint64_t> value_{0};
};

}  // namespace velkor
