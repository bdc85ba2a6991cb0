#pragma once
// Home, End, Page Up and Page Down over the navigation stops.
#include <cstdint>
#include <optional>
#include <vector>

namespace velkor::NavigationJump {

enum class Direction { first, last, previousApplication, nextApplication };

// `apps`: the process number behind every stop. Page Up lands on the nearest
// earlier stop of another application, Page Down on the first stop of the
// next one, both wrapping around.
std::optional<int> destination(const std::vector<int32_t>& apps, std::optional<int> selected, Direction direction);

}  // namespace velkor::NavigationJump
