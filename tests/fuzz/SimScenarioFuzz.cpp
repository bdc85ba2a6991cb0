// The simulated desktop's scenario files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sim/SimScenario.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(SimScenario) {
  (void)velkor::parseSimScenario(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
