/*
 * Presents the window manager's desktops as numbered Spaces under a single display. The layout is
 * built from root window properties and kept; a subscription counts changes of those properties,
 * and a moved count makes the next call read again. Window queries take the number of desktops
 * from that layout, find each window's desktop in the pid index or by asking the server, and turn
 * it into Space ids. Moves and switches check the id against a freshly read count, then send the
 * window manager a request without waiting for its effect.
 */
#include "platform/x11/X11SpacesSource.h"
#include "platform/x11/XPropertyReply.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <set>
#include <unordered_map>

#include "foundation/Uuid.h"
#include "platform/x11/X11Screens.h"
#include "platform/x11/XWindowReader.h"

namespace velkor {

namespace {
// _NET_WM_DESKTOP holds this for a window shown on all desktops; it is not an index, so it is
// tested before the range check.
constexpr uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr uint32_t kSpacesSourcePager = 2;

// Changing this value changes every Space's UUID, so identifiers stored earlier would no longer
// match.
const Uuid& spaceNamespace() {
  static const Uuid ns = *Uuid::parse("3D0A7B6C-1E59-4F42-8C13-7A9B2E4D6F80");
  return ns;
}
}  // namespace

struct X11SpacesSource::LayoutCache {
  std::mutex mutex;
  uint64_t changes = 0;  // desktop property events so far
  std::optional<LooseValue> layout;
  // The value of `changes` that `layout` was read under; the two being equal means no counted
  // event has come since.
  uint64_t layoutChanges = 0;
  XConnection::Clock::time_point at;
};

X11SpacesSource::X11SpacesSource(std::shared_ptr<XConnection> connection, std::shared_ptr<XClientPidIndex> index)
    : x_(std::move(connection)), index_(std::move(index)), cache_(std::make_shared<LayoutCache>()) {
  // The handler holds the cache weakly, so the subscription does not keep it alive.
  std::weak_ptr<LayoutCache> weak = cache_;
  const xcb_window_t root = x_->root();
  const xcb_atom_t atoms[] = {x_->atom(XAtom::_NET_NUMBER_OF_DESKTOPS), x_->atom(XAtom::_NET_CURRENT_DESKTOP),
                              x_->atom(XAtom::_NET_DESKTOP_NAMES)};
  subscription_ = x_->subscribe([weak, root, atoms](const xcb_generic_event_t& ev) {
    if (XConnection::eventType(ev) != XCB_PROPERTY_NOTIFY) return;
    auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
    if (p.window != root || std::find(std::begin(atoms), std::end(atoms), p.atom) == std::end(atoms)) return;
    if (auto cache = weak.lock()) {
      std::lock_guard lock(cache->mutex);
      ++cache->changes;
    }
  });
}

X11SpacesSource::~X11SpacesSource() { x_->unsubscribe(subscription_); }

int32_t X11SpacesSource::connectionId() const { return x_ && !x_->connectionLost() ? 1 : 0; }

// A desktop that is renamed or changes index gets another UUID. The newline keeps pairs apart:
// index 1 named "2" and index 12 without a name would otherwise both give "12".
std::string X11SpacesSource::spaceUuid(uint32_t index, const std::string& name) {
  return Uuid::nameBased(spaceNamespace(), std::to_string(index) + "\n" + name).text();
}

std::optional<LooseValue> X11SpacesSource::managedDisplaySpaces() const {
  uint64_t before = 0;
  {
    std::lock_guard lock(cache_->mutex);
    // A pending event may be a desktop change the handler has not counted yet, so the kept layout
    // is passed over then too, as it is once older than `layoutLife`.
    if (cache_->layout && cache_->layoutChanges == cache_->changes && !x_->eventsPending() &&
        XConnection::Clock::now() - cache_->at <= layoutLife)
      return cache_->layout;
    before = cache_->changes;
  }
  // Taken before the read, so the time the server needs counts towards the layout's age.
  const auto at = XConnection::Clock::now();
  auto layout = readLayout();
  std::lock_guard lock(cache_->mutex);
  // Kept only when no change came while it was read.
  if (layout && cache_->changes == before) {
    cache_->layout = layout;
    cache_->layoutChanges = before;
    cache_->at = at;
  }
  return layout;
}

std::optional<LooseValue> X11SpacesSource::readLayout() const {
  auto deadline = x_->defaultDeadline();
  auto root = XWindowReader(*x_).readRoot(deadline);
  if (!root || !root->numberOfDesktops || !root->currentDesktop || *root->numberOfDesktops == 0) return std::nullopt;
  LooseArray spaces;
  LooseDictionary current;
  for (uint32_t i = 0; i < *root->numberOfDesktops; ++i) {
    // The manager may name fewer desktops than it has; the rest get an empty name, and the index
    // still tells their UUIDs apart.
    std::string name = i < root->desktopNames.size() ? root->desktopNames[i] : std::string();
    LooseDictionary space{{spacekey::id64, LooseValue(int64_t(i) + 1)},
                          {spacekey::managedSpaceId, LooseValue(int64_t(i) + 1)},
                          {spacekey::type, LooseValue(0)},
                          {spacekey::uuid, LooseValue(spaceUuid(i, name))}};
    // Copied before the move below empties `space`.
    if (i == *root->currentDesktop) current = space;
    spaces.emplace_back(std::move(space));
  }
  if (current.empty()) return std::nullopt;  // the manager names a desktop it does not have
  // One display whatever the number of monitors: the desktops span them all.
  LooseArray displays;
  displays.emplace_back(LooseDictionary{{spacekey::displayIdentifier, LooseValue(desktopsDisplayIdentifier())},
                                        {spacekey::currentSpace, LooseValue(current)},
                                        {spacekey::spaces, LooseValue(std::move(spaces))}});
  return LooseValue(std::move(displays));
}

namespace {

// The Space ids (desktop index + 1) of a window whose desktop reads `desktop`.
void addDesktopSpaces(std::optional<uint32_t> desktop, uint32_t count, std::set<int64_t>& ids) {
  // A window without a known desktop adds no id. With three desktops, desktop 1 adds id 2, the
  // all-desktops value adds 1, 2 and 3, and desktop 5 adds nothing.
  if (!desktop) return;
  if (*desktop == kAllDesktops) {
    for (uint32_t i = 0; i < count; ++i) ids.insert(int64_t(i) + 1);
  } else if (*desktop < count) {
    ids.insert(int64_t(*desktop) + 1);
  }
}

LooseValue spaceArray(const std::set<int64_t>& ids) {
  LooseArray out;
  for (auto id : ids) out.emplace_back(id);
  return LooseValue(std::move(out));
}

}  // namespace

// Answers one entry per requested window, in the order asked; none at all when the server's read
// fails.
std::optional<std::vector<std::optional<uint32_t>>> X11SpacesSource::desktopsOf(
    std::span<const uint32_t> windowNumbers) const {
  std::unordered_map<xcb_window_t, std::optional<uint32_t>> known;
  if (index_) known = index_->desktopsFromPass(windowNumbers);
  std::vector<xcb_window_t> unknown;
  // A repeated window is listed again, which keeps `infos` in step with the second pass: for A, B,
  // A with only B known, both A's are asked and take infos[0] and infos[1].
  for (uint32_t w : windowNumbers)
    if (!known.count(w)) unknown.push_back(w);
  std::vector<XWindowInfo> infos;
  if (!unknown.empty()) {
    windowsAsked_ += unknown.size();
    auto read = XWindowReader(*x_).readWindows(unknown, xfield::desktop, x_->defaultDeadline());
    if (!read || read->size() != unknown.size()) return std::nullopt;
    infos = std::move(read.value());
  }
  std::vector<std::optional<uint32_t>> out;
  out.reserve(windowNumbers.size());
  size_t next = 0;
  for (uint32_t w : windowNumbers) {
    if (auto k = known.find(w); k != known.end()) {
      out.push_back(k->second);
    } else {
      const XWindowInfo& info = infos[next++];
      out.push_back(info.error ? std::nullopt : info.desktop);
    }
  }
  return out;
}

// The union over all the windows, ascending and without duplicates. An empty result means no
// listed desktop; nullopt means a read failed.
std::optional<LooseValue> X11SpacesSource::spacesForWindows(int32_t mask,
                                                            std::span<const uint32_t> windowNumbers) const {
  if (windowNumbers.empty()) return LooseValue(LooseArray{});
  auto count = layoutDesktopCount();
  if (!count) return std::nullopt;
  auto desktops = desktopsOf(windowNumbers);
  if (!desktops) return std::nullopt;
  std::set<int64_t> ids;
  for (const auto& desktop : *desktops) addDesktopSpaces(desktop, *count, ids);
  return spaceArray(ids);
}

std::vector<std::optional<LooseValue>> X11SpacesSource::spacesForEachWindow(
    int32_t mask, std::span<const uint32_t> windowNumbers) const {
  std::vector<std::optional<LooseValue>> out(windowNumbers.size());
  if (windowNumbers.empty()) return out;
  auto count = layoutDesktopCount();
  if (!count) return out;
  auto desktops = desktopsOf(windowNumbers);
  if (!desktops) return out;
  // Each window gets its own array, empty when it is on no listed desktop; entries stay nullopt
  // only when a read failed.
  for (size_t i = 0; i < desktops->size(); ++i) {
    std::set<int64_t> ids;
    addDesktopSpaces((*desktops)[i], *count, ids);
    out[i] = spaceArray(ids);
  }
  return out;
}

// Counting the layout's own Spaces keeps the ids in line with the list callers see, and costs no
// round trip while it is kept. Without a layout, the property is read directly.
std::optional<uint32_t> X11SpacesSource::layoutDesktopCount() const {
  const auto layout = managedDisplaySpaces();
  const LooseArray* displays = layout ? layout->array() : nullptr;
  if (const LooseDictionary* display = displays && displays->size() == 1 ? displays->front().dictionary() : nullptr) {
    auto spaces = display->find(spacekey::spaces);
    if (spaces != display->end() && spaces->second.array())
      return static_cast<uint32_t>(spaces->second.array()->size());
  }
  return desktopCount();
}

std::optional<uint32_t> X11SpacesSource::desktopCount() const {
  auto cookie =
      xcb_get_property(x_->raw(), 0, x_->root(), x_->atom(XAtom::_NET_NUMBER_OF_DESKTOPS), XCB_ATOM_CARDINAL, 0, 1);
  auto r = x_->reply<xcb_get_property_reply_t>(cookie, x_->defaultDeadline());
  if (!r) return std::nullopt;
  return XPropertyReply::firstCardinal(*r.value());
}

// Ids run from 1 to the count, so id 3 is sent as desktop 2. The check also keeps the narrowing to
// 32 bits exact and the all-desktops value out of reach. True means the requests were sent, not
// that the windows moved.
bool X11SpacesSource::moveWindowsToSpace(std::span<const uint32_t> windowNumbers, uint64_t spaceId) {
  auto count = desktopCount();
  if (!count || spaceId < 1 || spaceId > *count) return false;
  for (uint32_t w : windowNumbers)
    x_->sendRootMessage(w, XAtom::_NET_WM_DESKTOP, {uint32_t(spaceId - 1), kSpacesSourcePager, 0, 0, 0});
  return true;
}

// The kept layout is left alone here: it goes out of date when the manager changes
// _NET_CURRENT_DESKTOP and the event is counted.
bool X11SpacesSource::switchToSpace(uint64_t spaceId) {
  auto count = desktopCount();
  if (!count || spaceId < 1 || spaceId > *count) return false;
  x_->sendRootMessage(x_->root(), XAtom::_NET_CURRENT_DESKTOP, {uint32_t(spaceId - 1), XCB_CURRENT_TIME, 0, 0, 0});
  return true;
}

}  // namespace velkor
