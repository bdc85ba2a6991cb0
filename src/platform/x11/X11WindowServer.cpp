#include "platform/x11/X11WindowServer.h"

#include <algorithm>

#include "platform/x11/XWindowReader.h"

namespace velkor {

X11WindowServer::X11WindowServer(std::shared_ptr<XConnection> connection) : x_(std::move(connection)) {}

std::optional<LooseValue> X11WindowServer::windowListValue() const {
  const auto deadline = x_->defaultDeadline();
  XWindowReader reader(*x_);
  auto root = reader.readRoot(deadline);
  if (!root) return std::nullopt;
  std::vector<xcb_window_t> order(root->clientListStacking.rbegin(), root->clientListStacking.rend());
  auto infos = reader.readWindows(order, xfield::type | xfield::state | xfield::title | xfield::wmClass |
                                             xfield::frame | xfield::pid | xfield::mapState,
                                  deadline);
  if (!infos) return std::nullopt;
  const xcb_atom_t hidden = x_->atom(XAtom::_NET_WM_STATE_HIDDEN);
  LooseArray list;
  list.reserve(infos->size());
  for (const XWindowInfo& w : *infos) {
    // A window that vanished between the two reads is simply not listed.
    if (w.error || w.kind == XWindowKind::other) continue;
    LooseDictionary entry;
    entry[windowkey::number] = LooseValue(uint32_t(w.window));
    entry[windowkey::layer] = LooseValue(0);
    entry[windowkey::isOnscreen] = LooseValue(w.viewable && !w.hasState(hidden));
    if (w.pid) entry[windowkey::ownerPid] = LooseValue(int64_t(*w.pid));
    if (w.frame) entry[windowkey::bounds] = dictionaryFromRect(*w.frame);
    if (w.title) entry[windowkey::name] = LooseValue(*w.title);
    if (w.className) entry[windowkey::ownerName] = LooseValue(*w.className);
    list.emplace_back(std::move(entry));
  }
  return LooseValue(std::move(list));
}

}  // namespace velkor
