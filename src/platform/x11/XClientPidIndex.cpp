#include "platform/x11/XClientPidIndex.h"
#include "platform/x11/XPropertyValues.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <mutex>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace velkor {

struct XClientPidIndex::State {
  mutable std::mutex mutex;
  std::timed_mutex passMutex;  // held through a pass (readAll)
  std::unordered_map<xcb_window_t, std::optional<int32_t>> owners;
  // Bumped whenever a remembered owner is dropped or found different, so
  // that a pass's windows by owner stand while it has not moved.
  uint64_t ownersChanged = 0;
  uint64_t forgotten = 0;  // bumped whenever an event drops an owner
  // The owners dropped last, with the count each bump reached and whether
  // the window was destroyed (else its _NET_WM_PID changed): a read that
  // raced with them is unsure about those windows alone, so that windows
  // coming and going all the time do not make every read unsure.
  struct Forgotten {
    uint64_t count = 0;
    xcb_window_t window = 0;
    bool destroyed = false;
  };
  static constexpr size_t forgottenKept = 4096;
  std::deque<Forgotten> forgottenLog;
  // Every watched window (a superset of `owners`) with the serial of its last
  // event; 0 while it is watched but no read has covered it yet.
  std::unordered_map<xcb_window_t, uint64_t> lastChange;
  uint64_t serial = 0;
  // Type and state as the last read found them, with that read's serial: a
  // window with no event since is not read again (a burst of new windows would
  // otherwise have every read ask for all of them).
  struct Basics {
    XWindowInfo info;
    uint64_t serial = 0;
  };
  std::unordered_map<xcb_window_t, Basics> basics;
  // The serial of the last event that can change a window's basics (its type,
  // transient-for or state property); moves, maps and other properties, which
  // a burst brings many of, leave them standing.
  std::unordered_map<xcb_window_t, uint64_t> basicsChanged;
  // The serial of the last change of the root's client lists or active window.
  uint64_t rootChanged = 0;
  // The serial of the last desktop switch or show-desktop toggle: the manager
  // then unmaps frames, which changes what is viewable without an event of
  // the client windows themselves.
  uint64_t viewChanged = 0;
  // Override-redirect top-levels mapped now (menus, tooltips, our own panels):
  // their coming and going changes no client window's state.
  std::unordered_set<xcb_window_t> overrideRedirect;
  // The manager's frames seen framing a client, with that client: a frame
  // shown or hidden changes only its client (a burst of new windows would
  // otherwise have the next pass read every window again).
  std::unordered_map<xcb_window_t, xcb_window_t> frames;

  // A top-level other than an override-redirect one was mapped or unmapped.
  void topLevelMapChanged(xcb_window_t topLevel) {
    auto frame = frames.find(topLevel);
    if (frame == frames.end()) {
      // Not known as a frame (framed before we started, or no manager):
      // any client may have changed.
      viewChanged = ++serial;
      return;
    }
    if (auto client = lastChange.find(frame->second); client != lastChange.end()) client->second = ++serial;
  }
  // The last pass; its serial was taken before its root read, so any event
  // after it counts as a change.
  struct Pass {
    uint64_t serial = 0;
    uint64_t forgotten = 0;
    XConnection::Clock::time_point at;
    uint32_t fields = 0;
    std::vector<xcb_window_t> order;  // front to back
    std::optional<xcb_window_t> active;
    std::unordered_map<xcb_window_t, XWindowInfo> infos;
    // Each owner's windows front to back, while every window of the pass had
    // its owner remembered when it was kept and ownersChanged was this: then
    // one process's windows are found without walking all of them.
    std::unordered_map<int32_t, std::vector<xcb_window_t>> byOwner;
    std::optional<uint64_t> byOwnerAt;
  };
  std::shared_ptr<const Pass> pass;
  // The root lists the last application read found; its serial was taken
  // before the request went out.
  struct Roots {
    uint64_t serial = 0;
    XConnection::Clock::time_point at;
    RootLists lists;
  };
  std::shared_ptr<const Roots> roots;
  // A root read sent ahead of a pass; its serial was taken before it went out.
  struct Prefetch {
    uint64_t serial = 0;
    XConnection::Clock::time_point at;
    RootCookies cookies;
  };
  std::optional<Prefetch> prefetch;
  // When a later pass found the last one still true (see reusedPass).
  XConnection::Clock::time_point passConfirmedAt;
  uint64_t passAnswers = 0;
  uint64_t passWindowsRead = 0;
  uint64_t appWindowsRead = 0;
  // The client list the maps were last pruned to, sorted. Every window the
  // maps hold was in it, so a read that finds the same list prunes nothing
  // and one that finds another drops only the windows that left.
  std::vector<xcb_window_t> listed;
  // Windows whose destroy the reader has dispatched, oldest first: the
  // manager's lists name a window a while after it is gone, and under a storm
  // of short-lived windows reading them brought as many errors as answers.
  // A window made again under the same number leaves the set.
  static constexpr size_t destroyedKept = 4096;
  std::deque<xcb_window_t> destroyedOrder;
  std::unordered_set<xcb_window_t> destroyed;

  void sawDestroyed(xcb_window_t w) {
    if (!destroyed.insert(w).second) return;
    destroyedOrder.push_back(w);
    if (destroyedOrder.size() > destroyedKept) {
      destroyed.erase(destroyedOrder.front());
      destroyedOrder.pop_front();
    }
  }

  // The windows whose owner an event dropped since `forgotten` was `before`
  // (true: destroyed); none when the log no longer reaches back that far.
  std::optional<std::unordered_map<xcb_window_t, bool>> forgottenSince(uint64_t before) const {
    std::unordered_map<xcb_window_t, bool> out;
    if (forgotten == before) return out;
    if (forgottenLog.empty() || forgottenLog.front().count > before + 1) return std::nullopt;
    for (auto it = forgottenLog.rbegin(); it != forgottenLog.rend() && it->count > before; ++it) {
      auto [at, inserted] = out.emplace(it->window, it->destroyed);
      if (!inserted) at->second = at->second && it->destroyed;
    }
    return out;
  }

  void setOwner(xcb_window_t w, std::optional<int32_t> pid) {
    auto [it, added] = owners.emplace(w, pid);
    if (!added && it->second != pid) {
      it->second = pid;
      ++ownersChanged;
    }
  }

  void forget(xcb_window_t w) {
    if (owners.erase(w)) ++ownersChanged;
    lastChange.erase(w);
    basics.erase(w);
    basicsChanged.erase(w);
  }

  void pruneTo(std::span<const uint32_t> clientList) {
    std::vector<xcb_window_t> now(clientList.begin(), clientList.end());
    std::sort(now.begin(), now.end());
    if (now == listed) return;
    std::vector<xcb_window_t> gone;
    std::set_difference(listed.begin(), listed.end(), now.begin(), now.end(), std::back_inserter(gone));
    for (xcb_window_t w : gone) forget(w);
    listed = std::move(now);
  }

  // Keeps what a re-read may skip: type, state and owner, not titles or frames.
  void rememberBasics(const XWindowInfo& w, uint64_t serial) {
    XWindowInfo b;
    b.window = w.window;
    b.types = w.types;
    b.transientFor = w.transientFor;
    b.kind = w.kind;
    b.states = w.states;
    b.pid = w.pid;
    basics[w.window] = {std::move(b), serial};
  }

  // What `pass` found of `w` while no event of it has come since.
  const XWindowInfo* unchangedInPass(const Pass& pass, xcb_window_t w) const {
    auto c = lastChange.find(w);
    if (c == lastChange.end() || c->second == 0 || c->second > pass.serial) return nullptr;
    auto info = pass.infos.find(w);
    return info == pass.infos.end() ? nullptr : &info->second;
  }

  const XWindowInfo* freshBasics(xcb_window_t w) const {
    auto b = basics.find(w);
    auto c = lastChange.find(w);
    if (b == basics.end() || c == lastChange.end() || c->second == 0) return nullptr;
    if (auto changed = basicsChanged.find(w); changed != basicsChanged.end() && changed->second > b->second.serial)
      return nullptr;
    return &b->second.info;
  }
};

namespace {

std::vector<uint32_t> replyCardinals(const xcb_get_property_reply_t& r) {
  return XPropertyValues::cardinals(r.format, {static_cast<const char*>(xcb_get_property_value(&r)),
                                               static_cast<size_t>(xcb_get_property_value_length(&r))});
}

// One window of a list as the list keeps it: whole, or in brief.
template <class Entry>
Entry entryOf(const XWindowInfo& w, xcb_atom_t hidden) {
  if constexpr (std::is_same_v<Entry, XWindowBrief>)
    return XWindowBrief{w.window, w.kind, w.hasState(hidden)};
  else
    return w;
}

template <class Entry>
Entry entryOf(XWindowInfo&& w, xcb_atom_t hidden) {
  if constexpr (std::is_same_v<Entry, XWindowBrief>)
    return XWindowBrief{w.window, w.kind, w.hasState(hidden)};
  else
    return std::move(w);
}

}  // namespace

XClientPidIndex::XClientPidIndex(std::shared_ptr<XConnection> connection, std::chrono::milliseconds passLife,
                                 std::chrono::milliseconds prefetchLife)
    : x_(std::move(connection)), passLife_(passLife), prefetchLife_(prefetchLife), state_(std::make_shared<State>()) {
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
      case XCB_CONFIGURE_NOTIFY: window = reinterpret_cast<const xcb_configure_notify_event_t&>(ev).window; break;
      case XCB_MAP_NOTIFY: {
        auto& m = reinterpret_cast<const xcb_map_notify_event_t&>(ev);
        if (m.event == root) {
          // A top-level (a manager's frame) mapped: the client inside became
          // viewable without an event of its own.
          if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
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
      auto it = state->lastChange.find(window);
      if (it == state->lastChange.end()) return;
      if (drop) {
        state->forget(window);
        ++state->forgotten;
        state->forgottenLog.push_back({state->forgotten, window, XConnection::eventType(ev) == XCB_DESTROY_NOTIFY});
        if (state->forgottenLog.size() > State::forgottenKept) state->forgottenLog.pop_front();
      } else {
        it->second = ++state->serial;
        if (basic) state->basicsChanged[window] = it->second;
      }
    }
  });
}

XClientPidIndex::~XClientPidIndex() {
  x_->unsubscribe(subscription_);
  if (state_->prefetch) discard(state_->prefetch->cookies);
}

bool XClientPidIndex::unchangedSince(xcb_window_t window, uint64_t serial) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->lastChange.find(window);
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

bool XClientPidIndex::passKept() const {
  std::lock_guard lock(state_->mutex);
  return passKeptLocked();
}

bool XClientPidIndex::passKeptLocked() const {
  const auto& pass = state_->pass;
  if (!pass) return false;
  const auto age = XConnection::Clock::now() - std::max(pass->at, state_->passConfirmedAt);
  // Right after a pass its picture stands even while data waits on the
  // connection: that is mostly other readers' replies (each also nudges the
  // reader), and asking for it sent every read of a busy session to the
  // server. What the reader has dispatched still counts below.
  const bool settled = age <= pictureLife || !x_->eventsPending();
  return settled && state_->rootChanged <= pass->serial && state_->viewChanged <= pass->serial &&
         state_->forgotten == pass->forgotten && age <= passLife_;
}

bool XClientPidIndex::passMatchesLocked(const RootLists& roots, uint32_t fields) const {
  const auto& pass = state_->pass;
  const uint32_t needed = fields | xfield::type | xfield::state | xfield::pid;
  if (!pass || (pass->fields & needed) != needed || state_->rootChanged > pass->serial ||
      state_->viewChanged > pass->serial || state_->forgotten != pass->forgotten || pass->active != roots.active)
    return false;
  const auto& bottomToTop = roots.bottomToTop;
  if (pass->order.size() != bottomToTop.size() ||
      !std::equal(pass->order.begin(), pass->order.end(), bottomToTop.rbegin()))
    return false;
  for (xcb_window_t w : pass->order) {
    auto last = state_->lastChange.find(w);
    if (last == state_->lastChange.end() || last->second == 0 || last->second > pass->serial ||
        !state_->owners.count(w))
      return false;
  }
  return true;
}

template <class Out>
std::optional<Out> XClientPidIndex::fromPass(int32_t pid, uint32_t fields) const {
  using Entry = typename decltype(Out::windows)::value_type;
  const xcb_atom_t hidden = x_->atom(XAtom::_NET_WM_STATE_HIDDEN);
  // A kept pass never changes: what it found is copied out after the lock.
  std::shared_ptr<const State::Pass> pass;
  std::vector<const XWindowInfo*> found;
  {
    std::lock_guard lock(state_->mutex);
    pass = state_->pass;
    const uint32_t needed = fields | xfield::type | xfield::state;
    if (!passKeptLocked() || (pass->fields & needed) != needed) return std::nullopt;
    // Every window of the pass still has the owner it had when the pass was
    // kept: only this process's windows need a look.
    const bool byOwner = pass->byOwnerAt == state_->ownersChanged;
    static const std::vector<xcb_window_t> none;
    const auto owned = byOwner ? pass->byOwner.find(pid) : pass->byOwner.end();
    const auto& windows = !byOwner ? pass->order : owned == pass->byOwner.end() ? none : owned->second;
    found.reserve(byOwner ? windows.size() : 0);
    for (xcb_window_t w : windows) {
      if (!byOwner) {
        auto owner = state_->owners.find(w);
        if (owner == state_->owners.end()) return std::nullopt;
        if (owner->second != pid) continue;
      }
      auto last = state_->lastChange.find(w);
      auto info = pass->infos.find(w);
      if (last == state_->lastChange.end() || last->second == 0 || last->second > pass->serial ||
          info == pass->infos.end())
        return std::nullopt;
      found.push_back(&info->second);
    }
    ++state_->passAnswers;
  }
  Out out;
  out.active = pass->active;
  out.serial = pass->serial;
  out.windows.reserve(found.size());
  for (const XWindowInfo* info : found) out.windows.push_back(entryOf<Entry>(*info, hidden));
  return out;
}

// The stacking list and the active window, asked together.
XClientPidIndex::RootCookies XClientPidIndex::sendRootLists() {
  xcb_connection_t* c = x_->raw();
  const xcb_window_t root = x_->root();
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
    replaced = std::exchange(state_->prefetch, State::Prefetch{serial, XConnection::Clock::now(), sendRootLists()});
  }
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
    x_->discard(cookies.active.sequence);
    return fail(stacking.error());
  }
  auto activeReply = x_->reply<xcb_get_property_reply_t>(cookies.active, deadline);
  if (!activeReply) return fail(activeReply.error());
  RootLists out;
  if (auto a = replyCardinals(*activeReply.value()); !a.empty() && a.front() != XCB_WINDOW_NONE) out.active = a.front();
  out.bottomToTop = replyCardinals(*stacking.value());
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
      if (age <= passLife_ && (age <= pictureLife || !x_->eventsPending())) return kept->lists;
    }
    serial = ++state_->serial;
  }
  auto roots = readRootLists(deadline);
  if (!roots) return roots;
  auto kept = std::make_shared<State::Roots>(State::Roots{serial, XConnection::Clock::now(), *roots});
  std::lock_guard lock(state_->mutex);
  if (!state_->roots || state_->roots->serial < serial) state_->roots = std::move(kept);
  return roots;
}

Result<XClientPass, XError> XClientPidIndex::readAll(uint32_t fields, XConnection::Deadline deadline) {
  std::vector<XWindowInfo> windows;
  auto pass = eachOfPass(fields, deadline, [&](const XWindowInfo& w) { windows.push_back(w); });
  if (pass) pass->windows = std::move(windows);
  return pass;
}

Result<XClientPass, XError> XClientPidIndex::eachOfPass(uint32_t fields, XConnection::Deadline deadline,
                                                        const std::function<void(const XWindowInfo&)>& take) {
  // One pass at a time: a pass started while another reads every window
  // takes that one's windows once it is in, instead of asking for all of
  // them too (after a burst, the icons and the session's list each started
  // one).
  std::unique_lock onePass(state_->passMutex, std::defer_lock);
  if (!onePass.try_lock_until(deadline)) return fail(XError{XError::Kind::timeout});
  uint64_t serial = 0;
  std::optional<State::Prefetch> sent, stale;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->prefetch && XConnection::Clock::now() - state_->prefetch->at <= prefetchLife_)
      sent = std::exchange(state_->prefetch, std::nullopt);
    else
      stale = std::exchange(state_->prefetch, std::nullopt);
    // A root read sent ahead counts from before it went out: every event
    // after that is a change since this pass.
    serial = sent ? sent->serial : ++state_->serial;
  }
  if (stale) discard(stale->cookies);
  auto roots = sent ? rootListsOf(sent->cookies, deadline) : readRootLists(deadline);
  if (!roots) return fail(roots.error());
  // The reply to the root read follows every event sent before it; once the
  // reader has dispatched those, a pass that none of them touched still holds.
  bool matches = false, hadPass = false;
  {
    std::lock_guard lock(state_->mutex);
    matches = passMatchesLocked(*roots, fields);
    hadPass = state_->pass != nullptr;
  }
  // Events sent before the root reply are dispatched before a window's last
  // read is trusted, whole pass or window by window.
  const bool dispatched =
      hadPass && x_->waitUntilDispatched(std::min(deadline, XConnection::Clock::now() + dispatchWait));
  if (matches && dispatched) {
    // The last pass again, without reading a window, while it matches.
    std::shared_ptr<const State::Pass> again;
    {
      std::lock_guard lock(state_->mutex);
      if (passMatchesLocked(*roots, fields)) {
        again = state_->pass;
        state_->passConfirmedAt = XConnection::Clock::now();
      }
    }
    if (again) {
      for (xcb_window_t w : again->order) take(again->infos.at(w));
      return XClientPass{{}, again->active, again->serial};
    }
  }

  auto pass = std::make_shared<State::Pass>();
  pass->serial = serial;
  pass->at = XConnection::Clock::now();
  pass->fields = fields | xfield::type | xfield::state | xfield::pid;
  pass->active = roots->active;
  const auto& bottomToTop = roots->bottomToTop;
  const std::vector<xcb_window_t> order(bottomToTop.rbegin(), bottomToTop.rend());

  std::vector<xcb_window_t> unknown;
  // A window with no event since the last pass keeps what that pass found:
  // after an activation only the stacking and the active window differ, and a
  // whole read would ask for every window again. A kept pass never changes,
  // so its windows are copied from it once, after the read.
  std::shared_ptr<const State::Pass> lastPass;
  std::unordered_map<xcb_window_t, const XWindowInfo*> kept;
  std::vector<xcb_window_t> toRead;
  // Listed still, but their destroy has come: not asked about.
  std::unordered_set<xcb_window_t> gone;
  {
    std::lock_guard lock(state_->mutex);
    pass->forgotten = state_->forgotten;
    state_->pruneTo(bottomToTop);
    for (xcb_window_t w : order) {
      if (state_->destroyed.count(w)) {
        gone.insert(w);
        continue;
      }
      if (state_->owners.count(w)) continue;
      state_->lastChange.emplace(w, 0);
      unknown.push_back(w);
    }
    lastPass = state_->pass;
    const State::Pass* last = lastPass.get();
    const bool reusable =
        dispatched && last && (last->fields & pass->fields) == pass->fields && state_->viewChanged <= last->serial;
    for (xcb_window_t w : order) {
      if (gone.count(w)) continue;
      if (reusable) {
        auto change = state_->lastChange.find(w);
        auto info = last->infos.find(w);
        if (change != state_->lastChange.end() && change->second != 0 && change->second <= last->serial &&
            info != last->infos.end() && state_->owners.count(w)) {
          kept.emplace(w, &info->second);
          continue;
        }
      }
      toRead.push_back(w);
    }
  }
  for (xcb_window_t w : unknown) x_->addEventMask(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
  // Owners already known are not asked again.
  const bool readOwners = !unknown.empty();
  auto read = XWindowReader(*x_).readWindows(
      toRead, (fields & ~xfield::pid) | xfield::type | xfield::state | (readOwners ? xfield::pid : 0), deadline);
  if (!read) return fail(read.error());
  {
    std::lock_guard lock(state_->mutex);
    state_->passWindowsRead += toRead.size();
  }
  // Front to back again, the kept windows among those read now.
  std::vector<XWindowInfo> infos;
  infos.reserve(order.size());
  {
    size_t next = 0;
    for (xcb_window_t w : order) {
      if (gone.count(w)) continue;
      if (auto k = kept.find(w); k != kept.end()) {
        infos.push_back(*k->second);
      } else if (next < read->size()) {
        infos.push_back(std::move((*read)[next++]));
      }
    }
  }

  XClientPass out;
  out.active = pass->active;
  out.serial = serial;
  {
    std::lock_guard lock(state_->mutex);
    const bool clean = state_->forgotten == pass->forgotten;
    const auto lost = state_->forgottenSince(pass->forgotten);
    // The pass this one replaces, when nothing but the index holds it: its
    // containers are filled again in place, so that what the program keeps
    // between sessions stays where start put it instead of landing among the
    // session's passing blocks.
    const bool recycle = clean && lastPass && state_->pass == lastPass && lastPass.use_count() == 2;
    std::unordered_set<xcb_window_t> placed;
    if (recycle) {
      auto& old = const_cast<State::Pass&>(*lastPass);  // made non-const, and no one else sees it
      pass->infos = std::move(old.infos);
      pass->order = std::move(old.order);
      pass->order.clear();
      pass->byOwner = std::move(old.byOwner);
      for (auto& [owner, windows] : pass->byOwner) windows.clear();
      placed.reserve(infos.size());
    }
    for (auto& w : infos) {
      if (w.error) continue;  // gone meanwhile
      auto last = state_->lastChange.find(w.window);
      if (readOwners) {
        // Only the windows whose owner was dropped meanwhile are unsure.
        if (lost && last != state_->lastChange.end() && !lost->count(w.window)) {
          state_->setOwner(w.window, w.pid);
          if (last->second == 0) last->second = serial;
        }
      } else {
        auto it = state_->owners.find(w.window);
        if (it == state_->owners.end()) continue;  // forgotten meanwhile
        w.pid = it->second;
      }
      if (last != state_->lastChange.end()) {
        state_->rememberBasics(w, serial);
      }
      pass->order.push_back(w.window);
      if (!recycle) {
        pass->infos.emplace(w.window, std::move(w));
      } else if (placed.insert(w.window).second) {
        // Copied over the earlier window so its strings keep their buffers.
        auto [at, added] = pass->infos.try_emplace(w.window);
        if (added)
          at->second = std::move(w);
        else
          at->second = w;
      }
    }
    if (recycle) {
      std::erase_if(pass->infos, [&](const auto& entry) { return !placed.count(entry.first); });
    }
    // A pass that raced with a forgotten owner is returned but not kept.
    if (clean) {
      bool owned = true;
      for (xcb_window_t w : pass->order) {
        auto owner = state_->owners.find(w);
        if (owner == state_->owners.end()) {
          owned = false;
          break;
        }
        if (owner->second) pass->byOwner[*owner->second].push_back(w);
      }
      std::erase_if(pass->byOwner, [](const auto& entry) { return entry.second.empty(); });
      if (owned)
        pass->byOwnerAt = state_->ownersChanged;
      else
        pass->byOwner.clear();
      state_->pass = pass;
    }
  }
  // Kept or not, this pass is no longer changed: its windows go out after the lock.
  for (xcb_window_t w : pass->order) take(pass->infos.at(w));
  return out;
}

template <class Out>
Result<Out, XError> XClientPidIndex::listOf(int32_t pid, uint32_t fields, XConnection::Deadline deadline) {
  if (auto kept = fromPass<Out>(pid, fields)) return std::move(*kept);
  // An owner dropped by an event while the read was under way makes the read
  // unsure about that window: one more read settles it.
  bool raced = false;
  auto first = readOnce<Out>(pid, fields, deadline, raced);
  if (!first || !raced) return first;
  return readOnce<Out>(pid, fields, deadline, raced);
}

template <class Out>
Result<Out, XError> XClientPidIndex::readOnce(int32_t pid, uint32_t fields, XConnection::Deadline deadline,
                                              bool& raced) {
  using Entry = typename decltype(Out::windows)::value_type;
  raced = false;
  auto roots = recentRootLists(deadline);
  if (!roots) return fail(roots.error());
  const xcb_atom_t hidden = x_->atom(XAtom::_NET_WM_STATE_HIDDEN);

  Out out;
  out.active = roots->active;
  const auto& bottomToTop = roots->bottomToTop;

  // The pid's known windows and every window whose owner is not known yet;
  // the pid's windows with nothing new since the last read come from there
  // when only type and state are asked for.
  constexpr uint32_t kBasicFields = xfield::type | xfield::state;
  const bool basicOnly = (fields & ~kBasicFields) == 0;
  // Any other read takes what the last pass found of the pid's windows with
  // no event since it (a focus change restacks and ends the pass as a whole,
  // but changes none of them), once the reader has dispatched every event
  // sent before the root reply.
  const uint32_t needed = fields | kBasicFields;
  bool passUsable = false;
  if (!basicOnly) {
    {
      std::lock_guard lock(state_->mutex);
      const auto& pass = state_->pass;
      passUsable = pass && (pass->fields & needed) == needed;
    }
    passUsable = passUsable && x_->waitUntilDispatched(std::min(deadline, XConnection::Clock::now() + dispatchWait));
  }
  std::vector<xcb_window_t> wanted, unknown;
  // The pid's windows and the unknown ones, front to back; those not read
  // again carry what the last read found.
  std::vector<std::pair<xcb_window_t, std::optional<Entry>>> pidOrder;
  uint64_t forgottenBefore = 0;
  {
    std::lock_guard lock(state_->mutex);
    forgottenBefore = state_->forgotten;
    // Events from here on count as changes after this read.
    out.serial = ++state_->serial;
    state_->pruneTo(bottomToTop);
    // A desktop switch or a frame mapped since the pass may have changed what
    // is viewable without an event of the windows themselves.
    const State::Pass* last = passUsable ? state_->pass.get() : nullptr;
    if (last && ((last->fields & needed) != needed || state_->viewChanged > last->serial)) last = nullptr;
    for (auto it = bottomToTop.rbegin(); it != bottomToTop.rend(); ++it) {
      const xcb_window_t w = *it;
      if (state_->destroyed.count(w)) continue;  // listed still, but gone
      auto owner = state_->owners.find(w);
      if (owner == state_->owners.end()) {
        state_->lastChange.emplace(w, 0);  // its events count from now on
        unknown.push_back(w);
        wanted.push_back(w);
        pidOrder.emplace_back(w, std::nullopt);
      } else if (owner->second == pid) {
        if (const XWindowInfo* b = basicOnly ? state_->freshBasics(w) : nullptr) {
          pidOrder.emplace_back(w, entryOf<Entry>(*b, hidden));
        } else if (const XWindowInfo* p = last ? state_->unchangedInPass(*last, w) : nullptr) {
          pidOrder.emplace_back(w, entryOf<Entry>(*p, hidden));
        } else {
          wanted.push_back(w);
          pidOrder.emplace_back(w, std::nullopt);
        }
      }
    }
  }
  // Watched before the owner is read: a destroy after the read is then seen.
  for (xcb_window_t w : unknown) x_->addEventMask(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
  const bool readOwners = !unknown.empty();
  auto infos = XWindowReader(*x_).readWindows(
      wanted, fields | xfield::type | xfield::state | (readOwners ? xfield::pid : 0), deadline);
  if (!infos) return fail(infos.error());

  std::lock_guard lock(state_->mutex);
  state_->appWindowsRead += wanted.size();
  // Windows destroyed meanwhile are simply gone; one whose _NET_WM_PID
  // changed meanwhile may have become the pid's, and then one more read
  // settles it. Others coming and going leave this read sure.
  const auto lost = state_->forgottenSince(forgottenBefore);
  const bool clean = lost.has_value();
  if (!lost) raced = true;
  auto droppedMeanwhile = [&](xcb_window_t w) {
    if (!lost) return false;  // unsure about every window: read again
    auto it = lost->find(w);
    if (it == lost->end()) return false;
    if (!it->second) raced = true;
    return true;
  };
  // The answers come in the order of `wanted`, which is `pidOrder` without
  // the windows carried over.
  size_t next = 0;
  for (auto& [window, carried] : pidOrder) {
    if (carried) {
      out.windows.push_back(std::move(*carried));
      continue;
    }
    if (next >= infos->size()) break;
    XWindowInfo& w = (*infos)[next++];
    if (w.error) continue;  // gone meanwhile
    if (readOwners) {
      // Stored only while the window is still watched (another read may have
      // dropped it from a list of its own meanwhile).
      if (droppedMeanwhile(w.window)) continue;
      if (auto last = state_->lastChange.find(w.window); clean && last != state_->lastChange.end()) {
        state_->setOwner(w.window, w.pid);
        if (last->second == 0) last->second = out.serial;
      }
    } else {
      auto it = state_->owners.find(w.window);
      if (it == state_->owners.end()) {
        droppedMeanwhile(w.window);  // a changed owner has it read again
        continue;
      }
      w.pid = it->second;
    }
    if (w.pid != pid) continue;
    if (state_->lastChange.count(w.window)) state_->rememberBasics(w, out.serial);
    out.windows.push_back(entryOf<Entry>(std::move(w), hidden));
  }
  return out;
}

Result<XClientWindows, XError> XClientPidIndex::windowsOf(int32_t pid, uint32_t fields,
                                                          XConnection::Deadline deadline) {
  return listOf<XClientWindows>(pid, fields, deadline);
}

Result<XClientBriefs, XError> XClientPidIndex::briefsOf(int32_t pid, XConnection::Deadline deadline) {
  return listOf<XClientBriefs>(pid, 0, deadline);
}

}  // namespace velkor
