#pragma once
// Names one delayed post or timer so that it can be cancelled. Never reused.
#include <compare>
#include <cstdint>

namespace velkor {

struct TimerId {
  std::uint64_t value = 0;  // 0 names nothing

  explicit operator bool() const { return value != 0; }
  auto operator<=>(const TimerId&) const = default;
};

}  // namespace velkor
