// DISPLAY as the environment gives it: the normalized name and the file-name
// piece made of it, which must stay a single harmless path component.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzTarget.h"
#include "platform/linux/DisplayName.h"

VELKOR_FUZZ_TARGET(DisplayName) {
  std::string_view display(reinterpret_cast<const char*>(data), size);
  (void)velkor::DisplayName::normalized(display);
  const std::string folder = velkor::DisplayName::folderName(display);
  if (folder.find('/') != std::string::npos || folder.find('\0') != std::string::npos || folder.size() > 72)
    std::abort();
  return 0;
}
