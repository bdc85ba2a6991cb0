// The locator record's decoder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/BrowserBridgeLocator.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(BridgeLocatorRecord) {
  auto record = velkor::BrowserBridgeLocatorRecord::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  // Only a record that decoded is encoded again, which also runs the encoder on values taken from
  // the input.
  if (record) (void)record->encode();
  return 0;
}
