/*
 * Lists the client windows front to back, as loose dictionaries or as plain snapshots. Both forms
 * are built by callbacks given to one walk, which reads through the shared index when there is one
 * and asks the server itself otherwise. Questions about changes go to a separate counter on the
 * same connection.
 */
#include "platform/x11/X11WindowServer.h"

#include <algorithm>

#include "platform/x11/XClientPidIndex.h"
#include "platform/x11/XWindowChanges.h"
#include "platform/x11/XWindowReader.h"

namespace velkor {

namespace {
// The desktop too: the session's marks of windows on another desktop take it
// from the kept pass instead of asking for every window again.
constexpr uint32_t kListFields = xfield::type | xfield::state | xfield::title | xfield::wmClass | xfield::frame |
                                 xfield::pid | xfield::mapState | xfield::desktop;
}  // namespace

// `changes_` is built from `x_`, since the parameter has been moved from by then; this relies on
// `x_` being declared first.
X11WindowServer::X11WindowServer(std::shared_ptr<XConnection> connection)
    : x_(std::move(connection)), changes_(std::make_unique<XWindowChanges>(x_)) {}

X11WindowServer::X11WindowServer(std::shared_ptr<XConnection> connection, std::shared_ptr<XClientPidIndex> index)
    : x_(std::move(connection)), index_(std::move(index)), changes_(std::make_unique<XWindowChanges>(x_)) {}

// Defined here because the header only declares XWindowChanges, and destroying the unique_ptr
// needs the whole type.
X11WindowServer::~X11WindowServer() = default;

std::optional<uint64_t> X11WindowServer::changeCount() const { return changes_->count(); }

std::optional<uint64_t> X11WindowServer::lastChangeOfOwnersOf(const std::vector<uint32_t>& windows) const {
  return changes_->lastChangeOfClientsOf(windows);
}

void X11WindowServer::prepareWindowList() const {
  if (index_) index_->prefetchRootLists();
}

bool X11WindowServer::eachListed(const std::function<void(const XWindowInfo&)>& take) const {
  // A window that vanished between the two reads is simply not listed.
  auto listed = [&](const XWindowInfo& w) {
    if (!w.error && w.kind != XWindowKind::other) take(w);
  };
  // One deadline covers the root read and the window reads together, so a slow first answer leaves
  // less time for the second.
  const auto deadline = x_->defaultDeadline();
  if (index_) return bool(index_->eachOfPass(kListFields, deadline, listed));
  XWindowReader reader(*x_);
  auto root = reader.readRoot(deadline);
  if (!root) return false;
  // The property runs from bottom to top: a stack of A, B, C is read and handed out as C, B, A.
  std::vector<xcb_window_t> order(root->clientListStacking.rbegin(), root->clientListStacking.rend());
  auto read = reader.readWindows(order, kListFields, deadline);
  if (!read) return false;
  for (const XWindowInfo& w : *read) listed(w);
  return true;
}

std::optional<LooseValue> X11WindowServer::windowListValue() const {
  const xcb_atom_t hidden = x_->atom(XAtom::_NET_WM_STATE_HIDDEN);
  LooseArray list;
  const bool read = eachListed([&](const XWindowInfo& w) {
    LooseDictionary entry;
    entry[windowkey::number] = LooseValue(uint32_t(w.window));
    entry[windowkey::layer] = LooseValue(0);
    entry[windowkey::isOnscreen] = LooseValue(w.viewable && !w.hasState(hidden));
    // What a window does not state is left out as a key, so readers must expect entries without
    // owner, bounds or names.
    if (w.pid) entry[windowkey::ownerPid] = LooseValue(int64_t(*w.pid));
    if (w.frame) entry[windowkey::bounds] = dictionaryFromRect(*w.frame);
    if (w.title) entry[windowkey::name] = LooseValue(*w.title);
    if (w.className) entry[windowkey::ownerName] = LooseValue(*w.className);
    list.emplace_back(std::move(entry));
  });
  if (!read) return std::nullopt;
  return LooseValue(std::move(list));
}

std::optional<ScreenWindowList> X11WindowServer::screenWindows() const {
  const xcb_atom_t hidden = x_->atom(XAtom::_NET_WM_STATE_HIDDEN);
  std::vector<ScreenWindowSnapshot> records;
  const bool read = eachListed([&](const XWindowInfo& w) {
    // As a reader of the dictionaries keeps them: no owner, no record.
    if (!w.pid || *w.pid < 1) return;
    records.push_back({*w.pid, w.frame, w.viewable && !w.hasState(hidden), uint32_t(w.window), w.title});
  });
  // A failed read gives a default-constructed list inside a filled optional, where windowListValue
  // gives none.
  if (!read) return ScreenWindowList{};
  return ScreenWindowList{std::move(records)};
}

}  // namespace velkor
