// The user-defaults file: any text decodes to a set of values or to none, and
// what decoded writes back to a text that decodes to the same keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/JsonFilePreferences.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(UserDefaults) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto values = velkor::JsonFilePreferences::decode(text);
  if (!values) return 0;
  auto again = velkor::JsonFilePreferences::decode(velkor::JsonFilePreferences::encode(*values));
  if (!again || again->size() != values->size()) std::abort();
  for (const auto& [key, value] : *values)
    if (!again->count(key)) std::abort();
  return 0;
}
