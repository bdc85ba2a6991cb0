// The tracer line of a process's status file: any text gives a tracer id that
// is not negative, or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/CodePages.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(ProcessStatus) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tracer = velkor::CodePages::tracerIn(text);
  if (tracer && *tracer < 0) std::abort();
  return 0;
}
