#pragma once
// One cached window of a process. Trusted only while `process` is current.
#include <cstdint>

#include "model/ProcessIdentity.h"
#include "platform/Accessibility.h"

namespace velkor {

struct RememberedWindow {
  ProcessIdentity process;
  uint32_t id = 0;  // window-server number
  AXElementRef element;
};

}  // namespace velkor
