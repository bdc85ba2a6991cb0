#pragma once
// The window an early commit picks from an application's freshly read list.
#include <optional>
#include <variant>
#include <vector>

namespace velkor {

template <typename Element>
struct EarlyWindowChoice {
  struct Window {
    Element element;
  };
  struct NoWindows {};
  struct Unavailable {};
  std::variant<Window, NoWindows, Unavailable> value;
};

namespace EarlyWindowSelection {

// The list is already ordered (focused first, then by recent use); a failed
// read or a process that changed is unavailable.
template <typename Element>
EarlyWindowChoice<Element> choose(const std::optional<std::vector<Element>>& list, bool processCurrent) {
  using Choice = EarlyWindowChoice<Element>;
  if (!processCurrent || !list) return Choice{typename Choice::Unavailable{}};
  if (list->empty()) return Choice{typename Choice::NoWindows{}};
  return Choice{typename Choice::Window{list->front()}};
}

}  // namespace EarlyWindowSelection

}  // namespace velkor
