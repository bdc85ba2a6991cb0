// The locator record's decoder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/BrowserBridgeLocator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto record = velkor::BrowserBridgeLocatorRecord::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (record) (void)record->encode();
  return 0;
}
