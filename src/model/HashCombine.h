#pragma once
// Order-sensitive mixing of field hashes for record types.
#include <cstddef>
#include <functional>

namespace velkor {

template <typename T>
void hashCombine(size_t& seed, const T& value) {
  size_t h = std::hash<T>{}(value);
  seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4);
}

}  // namespace velkor
