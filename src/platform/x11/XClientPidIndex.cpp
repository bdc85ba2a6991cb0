/*
 * Tracks, from X events, when each watched window and the root's lists last changed, and fetches
 * the stacking list with the active window. The subscribed callback writes to a state shared under
 * one mutex, stamping changes from a single rising serial. A read takes its own serial from that
 * counter before its requests go out, so a later stamp means the answer may be stale. Root
 * requests travel as a pair of cookies, and each pair is either waited for or discarded.
 */
#include "platform/x11/XClientPidIndex.h"

#include "platform/x11/XClientPidIndexState.h"
#include "platform/x11/XPropertyReply.h"

namespace velkor {

XClientPidIndex::XClientPidIndex(std::shared_ptr<XConnection> connection, std::chrono::milliseconds passLife,
                                 std::chrono::milliseconds prefetchLife)
    : x_(std::move(connection)), passLife_(passLife), prefetchLife_(prefetchLife), state_(std::make_shared<State>()) {
  // The callback holds the state weakly and captures atoms and the root by value, never `this`. An
  // event dispatched once the state is gone finds nothing to lock and does nothing.
  std::weak_ptr<State> weak = state_;
  const xcb_atom_t netPid = x_->atom(XAtom::_NET_WM_PID);
  const xcb_window_t root = x_->root();
  const xcb_atom_t rootAtoms[] = {x_->atom(XAtom::_NET_CLIENT_LIST), x_->atom(XAtom::_NET_CLIENT_LIST_STACKING),
                                  x_->atom(XAtom::_NET_ACTIVE_WINDOW)};
  const xcb_atom_t viewAtoms[] = {x_->atom(XAtom::_NET_CURRENT_DESKTOP), x_->atom(XAtom::_NET_SHOWING_DESKTOP)};
  const xcb_atom_t basicAtoms[] = {x_->atom(XAtom::_NET_WM_WINDOW_TYPE), XCB_ATOM_WM_TRANSIENT_FOR,
                                   x_->atom(XAtom::_NET_WM_STATE)};
  // Top-levels' maps and unmaps (frames above all): a pass kept across reads
  // must hear when a client becomes viewable or stops being so.
  x_->addEventMask(root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
  subscription_ = x_->subscribe([weak, netPid, root, rootAtoms, viewAtoms, basicAtoms](const xcb_generic_event_t& ev) {
    xcb_window_t window = 0;
    bool drop = false, basic = false;
    switch (XConnection::eventType(ev)) {
      case XCB_DESTROY_NOTIFY: {
        auto& d = reinterpret_cast<const xcb_destroy_notify_event_t&>(ev);
        // One destruction can be reported twice. The root's report ends here after the frame
        // bookkeeping, while the window's own report goes on to the end of the callback, where its
        // owner is forgotten.
        if (d.event == root && d.window != root) {
          // Reported for every top-level; a client directly on the root
          // reports its own as well.
          if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            state->overrideRedirect.erase(d.window);
            state->frames.erase(d.window);
            state->sawDestroyed(d.window);
          }
          return;
        }
        window = d.window;
        drop = true;
        if (auto state = weak.lock()) {
          std::lock_guard lock(state->mutex);
          state->sawDestroyed(window);
        }
        break;
      }
      case XCB_CREATE_NOTIFY: {
        auto& c = reinterpret_cast<const xcb_create_notify_event_t&>(ev);
        if (auto state = weak.lock()) {
          std::lock_guard lock(state->mutex);
          // X reuses window numbers, so a new window must not inherit the destroyed mark of the
          // one that had its number before.
          state->destroyed.erase(c.window);
        }
        return;
      }
      case XCB_PROPERTY_NOTIFY: {
        auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
        if (p.window == root) {
          const bool lists = std::find(std::begin(rootAtoms), std::end(rootAtoms), p.atom) != std::end(rootAtoms);
          const bool view = std::find(std::begin(viewAtoms), std::end(viewAtoms), p.atom) != std::end(viewAtoms);
          if (!lists && !view) return;
          if (auto state = weak.lock()) {
            // Both stamps come from the counter that reads use, so lists read under serial 8 are
            // out of date once `rootChanged` becomes 9. Other root properties returned above and
            // don't move it.
            std::lock_guard lock(state->mutex);
            (lists ? state->rootChanged : state->viewChanged) = ++state->serial;
          }
          return;
        }
        window = p.window;
        drop = p.atom == netPid;
        basic = std::find(std::begin(basicAtoms), std::end(basicAtoms), p.atom) != std::end(basicAtoms);
        break;
      }
      // Not filtered by the reporting window: a top-level's configure event heard through the root
      // stamps that window too, if it is watched.
      case XCB_CONFIGURE_NOTIFY: window = reinterpret_cast<const xcb_configure_notify_event_t&>(ev).window; break;
      case XCB_MAP_NOTIFY: {
        auto& m = reinterpret_cast<const xcb_map_notify_event_t&>(ev);
        if (m.event == root) {
          // A top-level (a manager's frame) mapped: the client inside became
          // viewable without an event of its own.
          if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            // Menus and the like bypass the window manager, so their maps don't count as a
            // top-level change. They are remembered because the unmap event has no such flag.
            if (m.override_redirect)
              state->overrideRedirect.insert(m.window);
            else
              state->topLevelMapChanged(m.window);
          }
          return;
        }
        window = m.window;
        break;
      }
      case XCB_UNMAP_NOTIFY: {
        auto& u = reinterpret_cast<const xcb_unmap_notify_event_t&>(ev);
        if (u.event == root) {
          // A client hiding a window also sends the manager an unmap of its
          // own; the real one has come already.
          if (ev.response_type & 0x80) return;
          if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            // An erase count of 1 means the window was noted as override-redirect when it was
            // mapped, so its unmap is ignored. Any other top-level's unmap counts as a change.
            if (state->overrideRedirect.erase(u.window) == 0) state->topLevelMapChanged(u.window);
          }
          return;
        }
        window = u.window;
        break;
      }
      case XCB_REPARENT_NOTIFY: {
        auto& r = reinterpret_cast<const xcb_reparent_notify_event_t&>(ev);
        if (auto state = weak.lock()) {
          std::lock_guard lock(state->mutex);
          // A window made elsewhere under a gone one's number and brought here.
          state->destroyed.erase(r.window);
          // The manager framing a client: the frame's maps and unmaps are
          // that client's from now on.
          if (r.event == root && r.parent != root) state->frames[r.parent] = r.window;
        }
        window = r.window;
        break;
      }
      default: return;
    }
    auto state = weak.lock();
    if (!state) return;
    {
      std::lock_guard lock(state->mutex);
      // Looked up with `find` so that an event of an unwatched window adds no entry; such events
      // end here.
      auto it = state->lastChange.find(window);
      if (it == state->lastChange.end()) return;
      if (drop) {
        state->forget(window);
        ++state->forgotten;
        // Each entry carries its running number and whether the window was destroyed or only
        // changed _NET_WM_PID. The log is bounded, and the oldest entry goes first.
        state->forgottenLog.push_back({state->forgotten, window, XConnection::eventType(ev) == XCB_DESTROY_NOTIFY});
        if (state->forgottenLog.size() > State::forgottenKept) state->forgottenLog.pop_front();
      } else {
        it->second = ++state->serial;
        // Type, transient and state changes get a second stamp with the same serial. A title
        // change, for example, moves only `lastChange`.
        if (basic) state->basicsChanged[window] = it->second;
      }
    }
  });
}

XClientPidIndex::~XClientPidIndex() {
  x_->unsubscribe(subscription_);
  // A prefetch that was never taken still has two replies coming, which nobody will ask for now.
  if (state_->prefetch) discard(state_->prefetch->cookies);
}

bool XClientPidIndex::unchangedSince(xcb_window_t window, uint64_t serial) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->lastChange.find(window);
  // With a last change at 7, a read that returned serial 8 still holds and one that returned 5
  // does not. An equal serial counts as unchanged. A window with no entry, or with 0 as its value,
  // gives false, so the caller has to read it again.
  return it != state_->lastChange.end() && it->second != 0 && it->second <= serial;
}

size_t XClientPidIndex::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->owners.size();
}

uint64_t XClientPidIndex::passAnswers() const {
  std::lock_guard lock(state_->mutex);
  return state_->passAnswers;
}

uint64_t XClientPidIndex::passWindowsRead() const {
  std::lock_guard lock(state_->mutex);
  return state_->passWindowsRead;
}

uint64_t XClientPidIndex::appWindowsRead() const {
  std::lock_guard lock(state_->mutex);
  return state_->appWindowsRead;
}

// The stacking list and the active window, asked together.
XClientPidIndex::RootCookies XClientPidIndex::sendRootLists() {
  xcb_connection_t* c = x_->raw();
  const xcb_window_t root = x_->root();
  // Both requests are queued before either reply is awaited, so the pair costs one round trip.
  // Lengths count 32-bit units: up to 65536 windows are read from the list, and one value for the
  // active window.
  return {
      xcb_get_property(c, 0, root, x_->atom(XAtom::_NET_CLIENT_LIST_STACKING), XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 16),
      xcb_get_property(c, 0, root, x_->atom(XAtom::_NET_ACTIVE_WINDOW), XCB_GET_PROPERTY_TYPE_ANY, 0, 1)};
}

void XClientPidIndex::discard(const RootCookies& cookies) {
  x_->discard(cookies.stacking.sequence);
  x_->discard(cookies.active.sequence);
}

void XClientPidIndex::prefetchRootLists() {
  std::optional<State::Prefetch> replaced;
  {
    std::lock_guard lock(state_->mutex);
    const uint64_t serial = ++state_->serial;  // before the read goes out
    // Serial, time and cookies are stored under the same lock that gave the serial, so an event
    // recorded afterwards has a higher one. Only one prefetch is held, and the one it replaces is
    // discarded below.
    replaced = std::exchange(state_->prefetch, State::Prefetch{serial, XConnection::Clock::now(), sendRootLists()});
  }
  // Nothing here waits for a reply, so without the flush the requests could sit in xcb's output
  // buffer and lose their head start.
  xcb_flush(x_->raw());
  if (replaced) discard(replaced->cookies);
}

Result<XClientPidIndex::RootLists, XError> XClientPidIndex::readRootLists(XConnection::Deadline deadline) {
  return rootListsOf(sendRootLists(), deadline);
}

Result<XClientPidIndex::RootLists, XError> XClientPidIndex::rootListsOf(RootCookies cookies,
                                                                        XConnection::Deadline deadline) {
  auto stacking = x_->reply<xcb_get_property_reply_t>(cookies.stacking, deadline);
  if (!stacking) {
    // Both requests are already out, so when the first fails the second reply must be given up as
    // well.
    x_->discard(cookies.active.sequence);
    return fail(stacking.error());
  }
  auto activeReply = x_->reply<xcb_get_property_reply_t>(cookies.active, deadline);
  if (!activeReply) return fail(activeReply.error());
  RootLists out;
  // A missing or empty property and a window of 0 all leave `active` unset, meaning that nothing
  // has focus.
  if (auto a = XPropertyReply::cardinals(*activeReply.value()); !a.empty() && a.front() != XCB_WINDOW_NONE)
    out.active = a.front();
  out.bottomToTop = XPropertyReply::cardinals(*stacking.value());
  return out;
}

Result<XClientPidIndex::RootLists, XError> XClientPidIndex::recentRootLists(XConnection::Deadline deadline) {
  uint64_t serial = 0;
  {
    std::lock_guard lock(state_->mutex);
    if (const auto& kept = state_->roots; kept && state_->rootChanged <= kept->serial) {
      // The same rule as a pass's: what the reader has dispatched always
      // counts, data still waiting only once the lists are past pictureLife.
      const auto age = XConnection::Clock::now() - kept->at;
      // With the default lives, lists 60 ms old are returned at once, lists 180 ms old only if no
      // event is waiting, and lists 300 ms old are read again. The connection is asked about
      // waiting events only past `pictureLife`.
      if (age <= passLife_ && (age <= pictureLife || !x_->eventsPending())) return kept->lists;
    }
    // Taken before the read, so an event dispatched while the reply is on its way makes the new
    // lists stale for the next caller. The lock is released for the round trip, which lets the
    // reader thread go on recording.
    serial = ++state_->serial;
  }
  auto roots = readRootLists(deadline);
  if (!roots) return roots;
  auto kept = std::make_shared<State::Roots>(State::Roots{serial, XConnection::Clock::now(), *roots});
  std::lock_guard lock(state_->mutex);
  // Reads may overlap. If the one with serial 15 has stored its lists first, the one with 12 must
  // not overwrite them, though its caller still gets what it read. A failed read returned above
  // and leaves the kept lists alone.
  if (!state_->roots || state_->roots->serial < serial) state_->roots = std::move(kept);
  return roots;
}

}  // namespace velkor
