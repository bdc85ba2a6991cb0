// The _NET_WM_ICON parser on arbitrary property data, read into 32-bit words
// as a reply's value is.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/x11/NetWmIcon.h"
#include "platform/x11/XPropertyValues.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(NetWmIcon) {
  if (size < 4) return 0;
  // The first word picks the wanted size; the rest is the property.
  uint32_t wanted = 0;
  std::memcpy(&wanted, data, 4);
  // Taken into words as the window's reader takes a reply's value.
  const auto words = velkor::XPropertyValues::cardinals(32, {reinterpret_cast<const char*>(data + 4), size - 4});
  auto icon = velkor::bestNetWmIcon(words, wanted % 2048);
  if (icon && icon->rgba.size() != size_t{icon->width} * icon->height * 4) __builtin_trap();
  return 0;
}
