#include "panel/NumberBadge.h"

namespace velkor {

NumberBadgeSpec numberBadge(int number, const std::string& prefix) {
  NumberBadgeSpec badge;
  badge.text = prefix + (number == 10 ? std::string("0") : std::to_string(number));
  badge.fontSize = prefix.empty() ? 10 : 9;
  return badge;
}

}  // namespace velkor
