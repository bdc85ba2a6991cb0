/*
 * Rebuilds the window-to-names map from each registry read, so that windows missing from it drop
 * out, and returns the registry with the older names appended.
 */
#include "platform/x11/XTkNameHistory.h"

#include <algorithm>

namespace velkor {

namespace {

// Names kept per window: a program renamed more often than this is named by
// its latest names.
constexpr size_t kMaxNames = 16;

}  // namespace

std::vector<XPropertyValues::TkInterpreter> XTkNameHistory::update(
    const std::vector<XPropertyValues::TkInterpreter>& registered) {
  std::map<uint32_t, std::vector<std::string>> kept;
  for (const auto& interpreter : registered) {
    auto& names = kept[interpreter.window];
    // Only a window's first entry takes the old names over; for a second interpreter the list is
    // no longer empty, and another move would wipe the name just added.
    if (auto it = names_.find(interpreter.window); names.empty() && it != names_.end()) names = std::move(it->second);
    std::erase(names, interpreter.name);
    names.push_back(interpreter.name);
    if (names.size() > kMaxNames) names.erase(names.begin());
  }
  names_ = std::move(kept);
  std::vector<XPropertyValues::TkInterpreter> out = registered;
  for (const auto& [window, names] : names_)
    for (const auto& name : names) {
      XPropertyValues::TkInterpreter earlier{window, name};
      if (std::find(registered.begin(), registered.end(), earlier) == registered.end()) out.push_back(earlier);
    }
  return out;
}

}  // namespace velkor
