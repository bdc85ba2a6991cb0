// What the window server, the Spaces and the screens answer.
#include <algorithm>

#include "platform/sim/SimDesktop.h"

namespace velkor {

// ---------------------------------------------------------------- window server

std::optional<LooseValue> SimDesktop::windowListValue() const {
  std::lock_guard lock(mutex_);
  // No value means the function does not exist, which differs from an empty list, the answer when
  // there are no windows.
  if (!config_.functions.windowList) return std::nullopt;
  // A scenario may supply the whole answer, even a malformed one, and the model is then not
  // consulted.
  if (config_.rawWindowList) return config_.rawWindowList;
  LooseArray list;
  // Keeps the front-to-back order of windows_, on which readers of the list can rely.
  for (auto& w : windows_) {
    LooseDictionary e;
    e[windowkey::ownerPid] = LooseValue(w.spec.pid);
    e[windowkey::layer] = LooseValue(w.spec.layer);
    e[windowkey::bounds] = dictionaryFromRect(w.spec.frame);
    e[windowkey::isOnscreen] = LooseValue(isOnScreen(w));
    e[windowkey::number] = LooseValue(w.spec.id);
    // The key is left out, rather than set to null, for a window without a server title. The
    // owner's name below is treated the same way.
    if (w.spec.serverTitle) e[windowkey::name] = LooseValue(*w.spec.serverTitle);
    if (auto app = appBySerial(w.appSerial); app && app->spec.name) e[windowkey::ownerName] = *app->spec.name;
    list.push_back(std::move(e));
  }
  return LooseValue(std::move(list));
}

// ---------------------------------------------------------------- Spaces

int32_t SimDesktop::connectionId() const {
  std::lock_guard lock(mutex_);
  return config_.connectionId;
}

bool SimDesktop::managedDisplaySpacesAvailable() const {
  std::lock_guard lock(mutex_);
  return config_.functions.managedDisplaySpaces;
}

std::optional<LooseValue> SimDesktop::managedDisplaySpaces() const {
  std::lock_guard lock(mutex_);
  if (!config_.functions.managedDisplaySpaces) return std::nullopt;
  if (config_.rawManagedDisplaySpaces) return config_.rawManagedDisplaySpaces;
  auto describe = [](const SimSpaceSpec& s) {
    LooseDictionary d;
    // The id is given under both keys, so a reader that knows either one finds the same number.
    d[spacekey::id64] = LooseValue(static_cast<int64_t>(s.id));
    d[spacekey::managedSpaceId] = LooseValue(static_cast<int64_t>(s.id));
    d[spacekey::type] = LooseValue(s.type);
    if (!s.uuid.empty()) d[spacekey::uuid] = LooseValue(s.uuid);
    return LooseValue(std::move(d));
  };
  LooseArray out;
  for (auto& d : displays_) {
    LooseDictionary entry;
    entry[spacekey::displayIdentifier] = LooseValue(d.spec.identifier);
    LooseArray spaces;
    for (auto& s : d.spec.spaces) {
      spaces.push_back(describe(s));
      // The current Space is described in full a second time, not referred to by id. If no Space
      // of the display matches currentSpace, the key is missing.
      if (s.id == d.spec.currentSpace) entry[spacekey::currentSpace] = describe(s);
    }
    entry[spacekey::spaces] = LooseValue(std::move(spaces));
    out.push_back(LooseValue(std::move(entry)));
  }
  return LooseValue(std::move(out));
}

bool SimDesktop::spacesForWindowsAvailable() const {
  std::lock_guard lock(mutex_);
  return config_.functions.spacesForWindows;
}

std::optional<LooseValue> SimDesktop::spacesForWindows(int32_t mask, std::span<const uint32_t> ids) const {
  std::lock_guard lock(mutex_);
  if (!config_.functions.spacesForWindows) return std::nullopt;
  // Prepared answers apply only when a single window is asked about; a request for several is
  // worked out from the model even if one of them has such an answer.
  if (ids.size() == 1)
    if (auto it = config_.rawSpacesForWindows.find(ids[0]); it != config_.rawSpacesForWindows.end()) return it->second;
  std::vector<uint64_t> found;
  // Collects a union in the order first met: windows on {3, 4} and {4, 5} give 3, 4, 5.
  auto add = [&](uint64_t id) {
    if (std::find(found.begin(), found.end(), id) == found.end()) found.push_back(id);
  };
  for (auto id : ids) {
    auto w = windowById(id);
    // Unknown ids are passed over, so the result may be empty but is still a value.
    if (!w) continue;
    // A window with no Spaces listed counts as being on all Spaces of type 0, across all displays.
    if (w->spec.spaces.empty()) {
      for (auto& d : displays_)
        for (auto& s : d.spec.spaces)
          if (s.type == 0) add(s.id);
    } else {
      for (auto s : w->spec.spaces) add(s);
    }
  }
  LooseArray out;
  for (auto id : found) out.push_back(LooseValue(static_cast<int64_t>(id)));
  return LooseValue(std::move(out));
}

bool SimDesktop::moveWindowsAvailable() const {
  std::lock_guard lock(mutex_);
  return config_.functions.moveWindows;
}

// True if at least one window could be placed; the others may have failed. A window already on the
// Space counts as placed.
bool SimDesktop::moveWindowsToSpace(std::span<const uint32_t> ids, uint64_t spaceId) {
  Pending pending;
  bool any = false;
  {
    std::lock_guard lock(mutex_);
    if (!config_.functions.moveWindows || ids.empty()) return false;
    // The call stands before the or, since the other way round the first success would keep the
    // remaining windows from being moved.
    for (auto id : ids) any = moveWindowLocked(id, spaceId, pending) || any;
  }
  deliver(std::move(pending));
  return any;
}

bool SimDesktop::switchSpaceAvailable() const {
  std::lock_guard lock(mutex_);
  return config_.functions.switchSpace;
}

bool SimDesktop::switchToSpace(uint64_t spaceId) {
  Pending pending;
  bool ok;
  {
    std::lock_guard lock(mutex_);
    // Without the function the switch is not tried, pending stays empty and the answer is false.
    ok = config_.functions.switchSpace && switchSpaceLocked(spaceId, pending);
  }
  // Done after the block has released mutex_, as in moveWindowsToSpace.
  deliver(std::move(pending));
  return ok;
}

// ---------------------------------------------------------------- screens, theme

std::vector<Screen> SimDesktop::screens() const {
  std::lock_guard lock(mutex_);
  std::vector<Screen> out;
  if (displays_.empty()) return out;
  // The first display sets the conversion for all of them, so the order of displays_ matters.
  // pointerLocation and space use the same one, which keeps points and frames comparable.
  const ScreenSpace space(displays_.front().spec.bounds);
  bool anyMain = std::any_of(displays_.begin(), displays_.end(), [](auto& d) { return d.spec.main; });
  for (size_t i = 0; i < displays_.size(); ++i) {
    const auto& d = displays_[i].spec;
    Screen s;
    s.id = d.id;
    s.displayIdentifier = d.identifier;
    s.name = d.name;
    s.bounds = d.bounds;
    s.frame = space.toGlobal(d.bounds);
    // A display that names no visible area counts as wholly visible.
    s.visibleFrame = space.toGlobal(d.visibleBounds.value_or(d.bounds));
    s.backingScale = d.scale;
    // If no display is marked as main, the first one is. Once any is marked, the marks alone
    // decide, so with the mark on the second the first is not main.
    s.isMain = anyMain ? d.main : i == 0;
    out.push_back(std::move(s));
  }
  return out;
}

// Converts through a rectangle of zero size, because toGlobal takes one; its origin is the
// pointer's place. Without displays a default ScreenSpace does the conversion.
Point SimDesktop::pointerLocation() const {
  std::lock_guard lock(mutex_);
  const ScreenSpace space = displays_.empty() ? ScreenSpace() : ScreenSpace(displays_.front().spec.bounds);
  // The scenario's pointer is a point, not a pixel.
  return space.toGlobal(Rect{config_.pointer, {}}).origin;
}

ScreenSpace SimDesktop::space() const {
  std::lock_guard lock(mutex_);
  return displays_.empty() ? ScreenSpace() : ScreenSpace(displays_.front().spec.bounds);
}

Appearance SimDesktop::appearance() const {
  std::lock_guard lock(mutex_);
  return config_.appearance;
}

}  // namespace velkor
