#include "search/FastSearch.h"

#include <unicode/uchar.h>

#include "foundation/Text.h"

namespace velkor::FastSearch {

std::optional<EventFlags> modifier(std::string_view name) {
  if (name == "fn") return kSecondaryFn;
  if (name == "option" || name == "leftOption" || name == "rightOption") return kAlternate;
  if (name == "control" || name == "leftControl" || name == "rightControl") return kControl;
  if (name == "command" || name == "leftCommand" || name == "rightCommand") return kCommand;
  return std::nullopt;
}

std::optional<SideMasks> sideMasks(std::string_view name) {
  if (name == "leftOption") return SideMasks{0x20, 0x40};
  if (name == "rightOption") return SideMasks{0x40, 0x20};
  if (name == "leftControl") return SideMasks{0x1, 0x2000};
  if (name == "rightControl") return SideMasks{0x2000, 0x1};
  if (name == "leftCommand") return SideMasks{0x8, 0x10};
  if (name == "rightCommand") return SideMasks{0x10, 0x8};
  return std::nullopt;
}

bool modifierMatches(std::string_view name, EventFlags flags) {
  auto mask = modifier(name);
  if (!mask || (flags & kDecidingModifiers) != *mask) return false;
  if (auto side = sideMasks(name)) return (flags & side->required) && !(flags & side->other);
  return true;
}

bool acceptsText(std::string_view text) {
  if (text.size() > 16 || Text::graphemeCount(text) != 1 || !Text::isValidUtf8(text)) return false;
  for (char32_t c : Text::toUtf32(text)) {
    if (c == 0x20E3) return false;  // combining enclosing keycap: "1⃣" is a symbol, not a digit
    auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    if (!(mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK))) return false;
  }
  return true;
}

bool modifierHeld(std::string_view name, EventFlags flags) {
  auto mask = modifier(name);
  if (!mask || (flags & *mask) != *mask) return false;
  if (auto side = sideMasks(name)) return (flags & side->required) != 0;
  return true;
}

}  // namespace velkor::FastSearch
