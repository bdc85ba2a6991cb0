// The _XSETTINGS_SETTINGS property any client may set as settings manager.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/x11/XSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto settings = velkor::parseXSettings(std::string_view(reinterpret_cast<const char*>(data), size));
  if (settings) (void)velkor::appearanceFromXSettings(settings.value());
  return 0;
}
