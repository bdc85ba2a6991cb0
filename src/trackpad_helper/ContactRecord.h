#pragma once
// One contact of a trackpad frame as the helper receives it from its source.
#include <cstdint>

namespace velkor {

struct ContactRecord {
  int32_t identifier = 0;
  // 3 and 4 count as touching; every other state is left out of the line.
  int32_t state = 0;
  float x = 0;  // normalised, origin bottom left
  float y = 0;
};

inline constexpr int32_t contactTouching = 4;
inline constexpr int32_t contactHovering = 2;

}  // namespace velkor
