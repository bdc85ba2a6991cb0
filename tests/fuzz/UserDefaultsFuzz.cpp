// The user-defaults file: any text decodes to a set of values or to none, and
// what decoded writes back to a text that decodes to the same keys. Members
// that can't be read are written back as they stood and read back the same.
// A text that does not decode whole has a place where it goes wrong, inside
// the text (or just past its end).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/PreferencesFileText.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(UserDefaults) {
  using namespace velkor;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto values = PreferencesFileText::decode(text)) {
    auto again = PreferencesFileText::decode(PreferencesFileText::encode(*values));
    if (!again || again->size() != values->size()) std::abort();
    for (const auto& [key, value] : *values)
      if (!again->count(key)) std::abort();
  }
  auto readable = PreferencesFileText::decodeReadable(text);
  auto place = PreferencesFileText::faultPlace(text);
  if (!readable || !readable->unreadable.empty()) {
    if (!place || place->line < 1 || place->column < 1 || place->line > size + 1 || place->column > size + 1)
      std::abort();
  } else if (place) {
    std::abort();
  }
  if (!readable) return 0;
  auto back = PreferencesFileText::decodeReadable(PreferencesFileText::encode(readable->values, readable->unreadable));
  if (!back || back->unreadable != readable->unreadable || back->values.size() != readable->values.size()) std::abort();
  for (const auto& [key, value] : readable->values)
    if (!back->values.count(key)) std::abort();
  return 0;
}
