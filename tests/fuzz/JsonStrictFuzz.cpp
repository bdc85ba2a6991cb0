// The type-exact JSON reader: any text either parses within its limits or is
// refused with a typed error; a parsed value prints and parses back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/Json.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(JsonStrict) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = velkor::json::parseStrict(text, velkor::JsonLimits{1 << 16, 32});
  if (!parsed) return 0;
  auto again = velkor::json::parseStrict(parsed.value().dump(), velkor::JsonLimits{1 << 20, 32});
  if (!again || again.value() != parsed.value()) std::abort();
  return 0;
}
