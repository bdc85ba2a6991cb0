// The _XSETTINGS_SETTINGS property any client may set as settings manager.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/x11/XSettings.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(XSettings) {
  auto settings = velkor::parseXSettings(std::string_view(reinterpret_cast<const char*>(data), size));
  if (settings) (void)velkor::appearanceFromXSettings(settings.value());
  return 0;
}
