#pragma once
// One application handed to the application ordering.
#include <optional>
#include <string>

#include "model/RecentApplicationKey.h"

namespace velkor {

struct SwitcherAppOrder {
  std::optional<RecentApplicationKey> key;
  std::optional<std::string> bundle;  // bundle identifier
  std::string name;                   // display name
  bool isFrontmost = false;

  friend bool operator==(const SwitcherAppOrder&, const SwitcherAppOrder&) = default;
};

}  // namespace velkor
