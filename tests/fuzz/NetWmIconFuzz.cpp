// The _NET_WM_ICON parser on arbitrary property data (32-bit words).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/x11/NetWmIcon.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(NetWmIcon) {
  if (size < 4) return 0;
  // The first word picks the wanted size; the rest is the property.
  uint32_t wanted = 0;
  std::memcpy(&wanted, data, 4);
  std::vector<uint32_t> words((size - 4) / 4);
  if (!words.empty()) std::memcpy(words.data(), data + 4, words.size() * 4);
  auto icon = velkor::bestNetWmIcon(words, wanted % 2048);
  if (icon && icon->rgba.size() != size_t{icon->width} * icon->height * 4) __builtin_trap();
  return 0;
}
