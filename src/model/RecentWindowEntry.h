#pragma once
// One entry of the recent-window history. Trusted only while `process` is
// current.
#include <cstdint>

#include "model/ProcessIdentity.h"
#include "platform/Accessibility.h"

namespace velkor {

struct RecentWindowEntry {
  ProcessIdentity process;
  uint32_t id = 0;  // window-server number
  AXElementRef element;
};

}  // namespace velkor
