/*
 * Merges the requested states into the window's _NET_WM_STATE list, writes the list back, adds the
 * desktop number if asked, and then syncs with the server.
 */
#include "platform/x11/X11PanelHints.h"

#include <algorithm>
#include <vector>

#include "platform/x11/XPropertyReply.h"

namespace velkor {

Result<void, XError> applyPanelWindowHints(XConnection& x, uint32_t window, bool allDesktops, bool above) {
  xcb_connection_t* c = x.raw();
  // One deadline covers both waits, so a slow read leaves less time for the final sync.
  const XConnection::Deadline deadline = x.defaultDeadline();
  std::vector<xcb_atom_t> states;
  auto current = x.reply<xcb_get_property_reply_t>(
      xcb_get_property(c, 0, window, x.atom(XAtom::_NET_WM_STATE), XCB_ATOM_ATOM, 0, 64), deadline);
  // Without the old list nothing is written: the replace below would wipe the states the window
  // has.
  if (!current) return fail(current.error());
  // Atoms are 32-bit items: a list of another format is none.
  if (current.value()->type == XCB_ATOM_ATOM) states = XPropertyReply::cardinals(*current.value());
  auto add = [&](XAtom a) {
    if (std::find(states.begin(), states.end(), x.atom(a)) == states.end()) states.push_back(x.atom(a));
  };
  if (allDesktops) add(XAtom::_NET_WM_STATE_STICKY);
  if (above) add(XAtom::_NET_WM_STATE_ABOVE);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, x.atom(XAtom::_NET_WM_STATE), XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(states.size()), states.data());
  if (allDesktops) {
    const uint32_t everyDesktop = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, x.atom(XAtom::_NET_WM_DESKTOP), XCB_ATOM_CARDINAL, 32, 1,
                        &everyDesktop);
  }
  return x.sync(deadline);
}

}  // namespace velkor
