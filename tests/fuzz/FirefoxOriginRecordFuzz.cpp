// The signed Firefox origin record.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bridge/FirefoxExtensionOrigin.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(FirefoxOriginRecord) {
  using namespace velkor;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)FirefoxExtensionOrigin::parse(text, std::vector<uint8_t>(32, 7));
  (void)FirefoxExtensionOrigin::connectionURL(text);
  return 0;
}
