// The simulated desktop's scenario files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sim/SimScenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)velkor::parseSimScenario(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
