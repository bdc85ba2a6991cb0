#include "spaces/SpaceMovePlanner.h"

#include <algorithm>
#include <set>

namespace velkor::SpaceMovePlanner {

namespace {

bool uniqueDisplays(const Layout& layout) {
  std::set<std::string> seen;
  for (const auto& d : layout) {
    if (d.display.empty() || !seen.insert(d.display).second) return false;
  }
  return true;
}

bool uniqueSpaces(const Layout& layout, bool allowZero) {
  std::set<uint64_t> seen;
  for (const auto& d : layout) {
    for (uint64_t id : d.spaces) {
      if ((!allowZero && id == 0) || !seen.insert(id).second) return false;
    }
  }
  return true;
}

bool lists(const DesktopSpaces& display, uint64_t id) {
  return std::find(display.spaces.begin(), display.spaces.end(), id) != display.spaces.end();
}

}  // namespace

std::optional<std::vector<SpaceMoveDestination>> destinations(const std::optional<SpaceIdSet>& source,
                                                              const std::optional<Layout>& desktops) {
  if (!source || source->size() != 1 || !desktops) return std::nullopt;
  const uint64_t s = *source->begin();
  if (!uniqueSpaces(*desktops, false) || !uniqueDisplays(*desktops)) return std::nullopt;
  if (std::count_if(desktops->begin(), desktops->end(), [&](const auto& d) { return lists(d, s); }) != 1)
    return std::nullopt;
  std::vector<SpaceMoveDestination> out;
  for (size_t di = 0; di < desktops->size(); ++di) {
    const auto& display = (*desktops)[di];
    for (size_t si = 0; si < display.spaces.size(); ++si) {
      if (display.spaces[si] == s) continue;
      out.push_back({display.spaces[si], display.display, int(di), int(si)});
    }
  }
  return out;
}

std::optional<uint64_t> destination(const std::optional<SpaceIdSet>& source, const std::optional<Layout>& desktops,
                                    int direction) {
  auto all = destinations(source, desktops);
  if (!all || (direction != -1 && direction != 1)) return std::nullopt;
  const uint64_t s = *source->begin();
  for (const auto& display : *desktops) {
    auto it = std::find(display.spaces.begin(), display.spaces.end(), s);
    if (it == display.spaces.end()) continue;
    const auto p = static_cast<long>(it - display.spaces.begin()) + direction;
    if (p < 0 || p >= static_cast<long>(display.spaces.size())) return std::nullopt;
    const uint64_t id = display.spaces[static_cast<size_t>(p)];
    if (std::none_of(all->begin(), all->end(), [&](const auto& d) { return d.id == id; })) return std::nullopt;
    return id;
  }
  return std::nullopt;
}

std::optional<uint64_t> destinationSelected(const std::optional<SpaceIdSet>& source,
                                            const std::optional<Layout>& desktops, uint64_t selected) {
  auto all = destinations(source, desktops);
  if (!all) return std::nullopt;
  if (std::none_of(all->begin(), all->end(), [&](const auto& d) { return d.id == selected; })) return std::nullopt;
  return selected;
}

bool isFullScreen(const std::optional<SpaceIdSet>& source, const std::optional<Layout>& desktops,
                  const std::optional<Layout>& switchable) {
  if (!source || source->size() != 1 || !desktops || !switchable) return false;
  if (!uniqueDisplays(*desktops) || !uniqueDisplays(*switchable)) return false;
  std::set<std::string> a, b;
  for (const auto& d : *desktops) a.insert(d.display);
  for (const auto& d : *switchable) b.insert(d.display);
  if (a != b) return false;
  if (!uniqueSpaces(*desktops, true) || !uniqueSpaces(*switchable, true)) return false;
  const uint64_t s = *source->begin();
  if (std::any_of(desktops->begin(), desktops->end(), [&](const auto& d) { return lists(d, s); })) return false;
  if (std::none_of(switchable->begin(), switchable->end(), [&](const auto& d) { return lists(d, s); })) return false;
  for (const auto& d : *desktops) {
    auto same =
        std::find_if(switchable->begin(), switchable->end(), [&](const auto& e) { return e.display == d.display; });
    for (uint64_t id : d.spaces) {
      if (!lists(*same, id)) return false;
    }
  }
  return true;
}

bool confirmed(const std::optional<SpaceIdSet>& source, uint64_t target, const std::optional<SpaceIdSet>& current) {
  return source && source->size() == 1 && !source->contains(target) && target != 0 && current &&
         *current == SpaceIdSet{target};
}

}  // namespace velkor::SpaceMovePlanner
