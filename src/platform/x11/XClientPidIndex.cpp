#include "platform/x11/XClientPidIndex.h"
#include "platform/x11/XPropertyValues.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace velkor {

struct XClientPidIndex::State {
  mutable std::mutex mutex;
  std::unordered_map<xcb_window_t, std::optional<int32_t>> owners;
  uint64_t forgotten = 0;  // bumped whenever an event drops an owner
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

  void forget(xcb_window_t w) {
    owners.erase(w);
    lastChange.erase(w);
    basics.erase(w);
  }

  const XWindowInfo* freshBasics(xcb_window_t w) const {
    auto b = basics.find(w);
    auto c = lastChange.find(w);
    if (b == basics.end() || c == lastChange.end() || c->second == 0 || c->second > b->second.serial) return nullptr;
    return &b->second.info;
  }
};

namespace {

std::vector<uint32_t> replyCardinals(const xcb_get_property_reply_t& r) {
  return XPropertyValues::cardinals(r.format, {static_cast<const char*>(xcb_get_property_value(&r)),
                                               static_cast<size_t>(xcb_get_property_value_length(&r))});
}

}  // namespace

XClientPidIndex::XClientPidIndex(std::shared_ptr<XConnection> connection)
    : x_(std::move(connection)), state_(std::make_shared<State>()) {
  std::weak_ptr<State> weak = state_;
  XConnection* x = x_.get();  // outlives the subscription, which ends in our destructor
  const xcb_atom_t netPid = x_->atom(XAtom::_NET_WM_PID);
  subscription_ = x_->subscribe([weak, x, netPid](const xcb_generic_event_t& ev) {
    xcb_window_t window = 0;
    bool drop = false, destroyed = false;
    switch (XConnection::eventType(ev)) {
      case XCB_DESTROY_NOTIFY:
        window = reinterpret_cast<const xcb_destroy_notify_event_t&>(ev).window;
        drop = destroyed = true;
        break;
      case XCB_PROPERTY_NOTIFY: {
        auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
        window = p.window;
        drop = p.atom == netPid;
        break;
      }
      case XCB_CONFIGURE_NOTIFY: window = reinterpret_cast<const xcb_configure_notify_event_t&>(ev).window; break;
      case XCB_MAP_NOTIFY: window = reinterpret_cast<const xcb_map_notify_event_t&>(ev).window; break;
      case XCB_UNMAP_NOTIFY: window = reinterpret_cast<const xcb_unmap_notify_event_t&>(ev).window; break;
      case XCB_REPARENT_NOTIFY: window = reinterpret_cast<const xcb_reparent_notify_event_t&>(ev).window; break;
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
      } else {
        it->second = ++state->serial;
      }
    }
    if (destroyed) x->forgetEventMask(window);
  });
}

XClientPidIndex::~XClientPidIndex() { x_->unsubscribe(subscription_); }

bool XClientPidIndex::unchangedSince(xcb_window_t window, uint64_t serial) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->lastChange.find(window);
  return it != state_->lastChange.end() && it->second != 0 && it->second <= serial;
}

size_t XClientPidIndex::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->owners.size();
}

Result<XClientWindows, XError> XClientPidIndex::windowsOf(int32_t pid, uint32_t fields,
                                                          XConnection::Deadline deadline) {
  // An owner dropped by an event while the read was under way makes the read
  // unsure about that window: one more read settles it.
  bool raced = false;
  auto first = readOnce(pid, fields, deadline, raced);
  if (!first || !raced) return first;
  return readOnce(pid, fields, deadline, raced);
}

Result<XClientWindows, XError> XClientPidIndex::readOnce(int32_t pid, uint32_t fields, XConnection::Deadline deadline,
                                                         bool& raced) {
  raced = false;
  xcb_connection_t* c = x_->raw();
  const xcb_window_t root = x_->root();
  auto stackingCookie = xcb_get_property(c, 0, root, x_->atom(XAtom::_NET_CLIENT_LIST_STACKING),
                                         XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 16);
  auto activeCookie =
      xcb_get_property(c, 0, root, x_->atom(XAtom::_NET_ACTIVE_WINDOW), XCB_GET_PROPERTY_TYPE_ANY, 0, 1);
  auto stacking = x_->reply<xcb_get_property_reply_t>(stackingCookie, deadline);
  if (!stacking) {
    x_->discard(activeCookie.sequence);
    return fail(stacking.error());
  }
  auto activeReply = x_->reply<xcb_get_property_reply_t>(activeCookie, deadline);
  if (!activeReply) return fail(activeReply.error());

  XClientWindows out;
  if (auto a = replyCardinals(*activeReply.value()); !a.empty() && a.front() != XCB_WINDOW_NONE) out.active = a.front();
  const auto bottomToTop = replyCardinals(*stacking.value());
  const std::vector<xcb_window_t> order(bottomToTop.rbegin(), bottomToTop.rend());

  // The pid's known windows and every window whose owner is not known yet;
  // the pid's windows with nothing new since the last read come from there
  // when only type and state are asked for.
  constexpr uint32_t kBasicFields = xfield::type | xfield::state;
  const bool basicOnly = (fields & ~kBasicFields) == 0;
  std::vector<xcb_window_t> wanted, unknown;
  std::unordered_map<xcb_window_t, XWindowInfo> reused;
  std::vector<xcb_window_t> pidOrder;  // the pid's windows and the unknown ones, front to back
  uint64_t forgottenBefore = 0;
  {
    std::lock_guard lock(state_->mutex);
    forgottenBefore = state_->forgotten;
    // Events from here on count as changes after this read.
    out.serial = ++state_->serial;
    const std::unordered_set<xcb_window_t> listed(order.begin(), order.end());
    std::erase_if(state_->owners, [&](const auto& entry) { return !listed.count(entry.first); });
    std::erase_if(state_->lastChange, [&](const auto& entry) { return !listed.count(entry.first); });
    std::erase_if(state_->basics, [&](const auto& entry) { return !listed.count(entry.first); });
    for (xcb_window_t w : order) {
      auto it = state_->owners.find(w);
      if (it == state_->owners.end()) {
        state_->lastChange.emplace(w, 0);  // its events count from now on
        unknown.push_back(w);
        wanted.push_back(w);
        pidOrder.push_back(w);
      } else if (it->second == pid) {
        pidOrder.push_back(w);
        if (const XWindowInfo* b = basicOnly ? state_->freshBasics(w) : nullptr) reused.emplace(w, *b);
        else wanted.push_back(w);
      }
    }
  }
  // Watched before the owner is read: a destroy after the read is then seen.
  for (xcb_window_t w : unknown)
    x_->addEventMask(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
  const bool readOwners = !unknown.empty();
  auto infos = XWindowReader(*x_).readWindows(
      wanted, fields | xfield::type | xfield::state | (readOwners ? xfield::pid : 0), deadline);
  if (!infos) return fail(infos.error());

  std::lock_guard lock(state_->mutex);
  const bool clean = state_->forgotten == forgottenBefore;
  raced = !clean;
  std::unordered_map<xcb_window_t, XWindowInfo> read;
  for (auto& w : *infos) {
    if (w.error) continue;  // gone meanwhile
    if (readOwners) {
      // Stored only while the window is still watched (another read may have
      // dropped it from a list of its own meanwhile).
      if (auto last = state_->lastChange.find(w.window); clean && last != state_->lastChange.end()) {
        state_->owners[w.window] = w.pid;
        if (last->second == 0) last->second = out.serial;
      }
    } else {
      auto it = state_->owners.find(w.window);
      if (it == state_->owners.end()) continue;  // forgotten meanwhile; `raced` has it read again
      w.pid = it->second;
    }
    if (w.pid != pid) continue;
    if (state_->lastChange.count(w.window)) {
      XWindowInfo b;
      b.window = w.window;
      b.types = w.types;
      b.transientFor = w.transientFor;
      b.kind = w.kind;
      b.states = w.states;
      b.pid = w.pid;
      state_->basics[w.window] = {std::move(b), out.serial};
    }
    read.emplace(w.window, std::move(w));
  }
  for (xcb_window_t w : pidOrder) {
    if (auto r = read.find(w); r != read.end()) out.windows.push_back(std::move(r->second));
    else if (auto c = reused.find(w); c != reused.end()) out.windows.push_back(std::move(c->second));
  }
  return out;
}

}  // namespace velkor
