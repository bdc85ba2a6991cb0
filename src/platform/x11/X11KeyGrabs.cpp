/*
 * Keeps one entry per shortcut in held_ and works out, when an entry changes, which grabs have
 * lost their last user. It sends nothing to the server: add, remove and clear return the grabs to
 * release. Both add and remove take the old grabs out of held_ before they ask unneeded(), since
 * that answer comes from the entries as they stand.
 */
#include "platform/x11/X11KeyGrabs.h"

#include <algorithm>
#include <utility>

namespace velkor {

bool X11KeyGrabs::holds(const GrabbedShortcut& shortcut) const {
  return std::any_of(held_.begin(), held_.end(), [&](const Held& held) { return held.shortcut == shortcut; });
}

std::vector<KeyGrab> X11KeyGrabs::add(const GrabbedShortcut& shortcut, std::vector<KeyGrab> grabs) {
  for (auto& held : held_)
    if (held.shortcut == shortcut) {
      // The new grabs go in before the check, so one in both lists stays: old {1, 2} and new {2,
      // 3} free only 1, if no other shortcut has it.
      std::vector<KeyGrab> old = std::exchange(held.grabs, std::move(grabs));
      return unneeded(old);
    }
  held_.push_back({shortcut, std::move(grabs)});
  return {};
}

bool X11KeyGrabs::held(const KeyGrab& grab) const { return needed(grab); }

bool X11KeyGrabs::needed(const KeyGrab& grab) const {
  return std::any_of(held_.begin(), held_.end(), [&](const Held& held) {
    return std::find(held.grabs.begin(), held.grabs.end(), grab) != held.grabs.end();
  });
}

std::vector<KeyGrab> X11KeyGrabs::remove(const GrabbedShortcut& shortcut) {
  auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& held) { return held.shortcut == shortcut; });
  if (it == held_.end()) return {};
  // Taken out before erase destroys the entry; left in held_, they would count as needed and none
  // would be freed.
  std::vector<KeyGrab> grabs = std::move(it->grabs);
  held_.erase(it);
  return unneeded(grabs);
}

std::vector<KeyGrab> X11KeyGrabs::unneeded(const std::vector<KeyGrab>& grabs) const {
  std::vector<KeyGrab> free;
  for (const auto& grab : grabs)
    if (!needed(grab) && std::find(free.begin(), free.end(), grab) == free.end()) free.push_back(grab);
  return free;
}

std::vector<KeyGrab> X11KeyGrabs::clear() {
  std::vector<KeyGrab> all;
  for (const auto& held : held_)
    for (const auto& grab : held.grabs)
      if (std::find(all.begin(), all.end(), grab) == all.end()) all.push_back(grab);
  held_.clear();
  return all;
}

std::vector<GrabbedShortcut> X11KeyGrabs::shortcuts() const {
  std::vector<GrabbedShortcut> shortcuts;
  for (const auto& held : held_) shortcuts.push_back(held.shortcut);
  return shortcuts;
}

}  // namespace velkor
