/*
 * Converts the window server's loosely typed values into typed ones, all or nothing: one part of
 * the wrong type makes the whole result none.
 */
#include "platform/WindowServer.h"

namespace velkor {

std::optional<std::vector<WindowListEntry>> WindowServer::windowList() const {
  auto value = windowListValue();
  if (!value) return std::nullopt;
  auto array = value->array();
  if (!array) return std::nullopt;
  std::vector<WindowListEntry> out;
  out.reserve(array->size());
  for (const auto& item : *array) {
    // A single entry that isn't a dictionary voids the list, so callers never get a shortened one.
    auto d = item.dictionary();
    if (!d) return std::nullopt;
    out.push_back(*d);
  }
  return out;
}

std::optional<Rect> rectFromDictionary(const LooseValue& value) {
  if (!value.isDictionary()) return std::nullopt;
  auto get = [&](const char* key) -> std::optional<double> {
    auto v = value.find(key);
    // Booleans are number objects too, but never a coordinate.
    if (!v || v->isBoolean()) return std::nullopt;
    return v->number();
  };
  auto x = get("X"), y = get("Y"), w = get("Width"), h = get("Height");
  if (!x || !y || !w || !h) return std::nullopt;
  return Rect{{*x, *y}, {*w, *h}};
}

// Writes the same four keys that rectFromDictionary reads; change them together.
LooseValue dictionaryFromRect(const Rect& r) {
  return LooseDictionary{{"X", r.origin.x}, {"Y", r.origin.y}, {"Width", r.size.width}, {"Height", r.size.height}};
}

}  // namespace velkor
