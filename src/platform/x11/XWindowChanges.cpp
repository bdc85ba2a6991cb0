#include "platform/x11/XWindowChanges.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/x11/XPropertyReply.h"

namespace velkor {

struct XWindowChanges::State {
  std::atomic<uint64_t> count{0};
  xcb_window_t root = 0;
  uint32_t clientMask = 0;  // the client part of a resource id

  mutable std::mutex mutex;
  uint64_t everyone = 0;                           // the last event every client's windows depend on
  std::unordered_map<uint32_t, uint64_t> clients;  // client part -> the count after its last event
  // The manager's frames seen taking a client window in, with that window.
  std::unordered_map<xcb_window_t, xcb_window_t> frames;
  std::unordered_set<uint32_t> managers;  // client parts of the window manager's windows

  // Override-redirect top-levels mapped now (menus, tooltips, our own panels):
  // no window read lists them. Only the reader thread touches the set.
  std::unordered_set<xcb_window_t> overrideRedirect;

  uint32_t clientOf(xcb_window_t window) const { return window & clientMask; }

  // Puts the event counted as `now` down to the client that made `window`
  // (mutex held). A frame counts for the client window inside it; one of the
  // manager's windows that is not a known frame (a frame from before we
  // started) may hold any client's window.
  void stamp(xcb_window_t window, uint64_t now) {
    if (window == root) {
      everyone = now;
      return;
    }
    if (auto frame = frames.find(window); frame != frames.end()) {
      clients[clientOf(frame->second)] = now;
      return;
    }
    if (managers.count(clientOf(window))) {
      everyone = now;
      return;
    }
    clients[clientOf(window)] = now;
  }
};

// The manager from its check window, and the frames of the client windows
// managed before we started, whose taking in we did not see: three pipelined
// round trips at start, so that their frames' moves and restacking are put
// down to their clients.
void XWindowChanges::learnManagerAndFrames() {
  xcb_connection_t* c = x_->raw();
  const auto deadline = x_->defaultDeadline();
  auto checkCookie =
      xcb_get_property(c, 0, x_->root(), x_->atom(XAtom::_NET_SUPPORTING_WM_CHECK), XCB_ATOM_WINDOW, 0, 1);
  auto listCookie = xcb_get_property(c, 0, x_->root(), x_->atom(XAtom::_NET_CLIENT_LIST), XCB_ATOM_WINDOW, 0, 1u << 16);
  auto check = x_->reply<xcb_get_property_reply_t>(checkCookie, deadline);
  auto list = x_->reply<xcb_get_property_reply_t>(listCookie, deadline);
  if (!check || !list) return;
  const std::vector<uint32_t> checkWindow = XPropertyReply::cardinals(*check.value());
  if (checkWindow.empty() || checkWindow.front() == XCB_WINDOW_NONE) return;
  const uint32_t manager = state_->clientOf(checkWindow.front());
  const std::vector<uint32_t> clients = XPropertyReply::cardinals(*list.value());
  std::vector<xcb_query_tree_cookie_t> trees;
  trees.reserve(clients.size());
  for (uint32_t client : clients) trees.push_back(xcb_query_tree(c, client));
  std::unordered_map<xcb_window_t, xcb_window_t> frames;
  for (size_t i = 0; i < clients.size(); ++i) {
    auto tree = x_->reply<xcb_query_tree_reply_t>(trees[i], deadline);
    if (!tree) continue;  // gone meanwhile
    const xcb_window_t parent = tree.value()->parent;
    if (parent != x_->root() && state_->clientOf(parent) == manager) frames[parent] = clients[i];
  }
  std::lock_guard lock(state_->mutex);
  state_->managers.insert(manager);
  state_->frames.merge(frames);
}

XWindowChanges::XWindowChanges(std::shared_ptr<XConnection> connection)
    : x_(std::move(connection)), state_(std::make_shared<State>()) {
  state_->root = x_->root();
  state_->clientMask = ~xcb_get_setup(x_->raw())->resource_id_mask;
  learnManagerAndFrames();
  // Top-levels come and go, move and are mapped without an event of the
  // client window inside; the root's substructure tells.
  x_->addEventMask(x_->root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
  std::weak_ptr<State> weak = state_;
  // Every window read finds the lists and the active window again, and a
  // change of one application's windows among them comes with events of
  // those windows: the root's lists alone concern no client in particular.
  const xcb_atom_t rootLists[] = {x_->atom(XAtom::_NET_CLIENT_LIST), x_->atom(XAtom::_NET_CLIENT_LIST_STACKING),
                                  x_->atom(XAtom::_NET_ACTIVE_WINDOW)};
  subscription_ = x_->subscribe([weak, rootLists](const xcb_generic_event_t& ev) {
    auto state = weak.lock();
    if (!state) return;
    auto bypasses = [&](xcb_window_t window, bool flag) {
      if (flag) state->overrideRedirect.insert(window);
      return flag || state->overrideRedirect.count(window) > 0;
    };
    // The window the event is about; the root for what every read depends
    // on, none for a change counted for no client.
    std::optional<xcb_window_t> about;
    // A frame taking a client window in: (frame, client).
    std::optional<std::pair<xcb_window_t, xcb_window_t>> framed;
    bool frameGone = false;
    switch (XConnection::eventType(ev)) {
      case XCB_PROPERTY_NOTIFY: {
        auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
        const bool list = e.window == state->root &&
                          std::find(std::begin(rootLists), std::end(rootLists), e.atom) != std::end(rootLists);
        if (!list) about = e.window;
        break;
      }
      case XCB_GRAVITY_NOTIFY: about = reinterpret_cast<const xcb_gravity_notify_event_t&>(ev).window; break;
      case XCB_CIRCULATE_NOTIFY: about = reinterpret_cast<const xcb_circulate_notify_event_t&>(ev).window; break;
      case XCB_CREATE_NOTIFY: {
        auto& e = reinterpret_cast<const xcb_create_notify_event_t&>(ev);
        if (bypasses(e.window, e.override_redirect)) return;
        // A frame being made holds no client window yet.
        if (e.parent == state->root && state->managers.count(state->clientOf(e.window))) break;
        about = e.window;
        break;
      }
      case XCB_MAP_NOTIFY: {
        auto& e = reinterpret_cast<const xcb_map_notify_event_t&>(ev);
        if (bypasses(e.window, e.override_redirect)) return;
        about = e.window;
        break;
      }
      case XCB_CONFIGURE_NOTIFY: {
        auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(ev);
        if (bypasses(e.window, e.override_redirect)) return;
        about = e.window;
        break;
      }
      case XCB_REPARENT_NOTIFY: {
        auto& e = reinterpret_cast<const xcb_reparent_notify_event_t&>(ev);
        if (bypasses(e.window, e.override_redirect)) return;
        about = e.window;
        if (e.parent != state->root) framed.emplace(e.parent, e.window);
        break;
      }
      case XCB_UNMAP_NOTIFY: {
        const xcb_window_t window = reinterpret_cast<const xcb_unmap_notify_event_t&>(ev).window;
        if (bypasses(window, false)) return;
        about = window;
        break;
      }
      case XCB_DESTROY_NOTIFY: {
        const xcb_window_t window = reinterpret_cast<const xcb_destroy_notify_event_t&>(ev).window;
        if (state->overrideRedirect.erase(window) > 0) return;
        about = window;
        frameGone = true;
        break;
      }
      default: return;
    }
    std::lock_guard lock(state->mutex);
    const uint64_t now = ++state->count;
    if (framed) {
      // Before a manager is known, the first one to take a window in is it.
      if (state->managers.empty()) state->managers.insert(state->clientOf(framed->first));
      if (state->managers.count(state->clientOf(framed->first))) state->frames[framed->first] = framed->second;
    }
    if (about) state->stamp(*about, now);
    if (frameGone && about) state->frames.erase(*about);
  });
}

XWindowChanges::~XWindowChanges() { x_->unsubscribe(subscription_); }

uint64_t XWindowChanges::count() const { return state_->count.load(); }

uint64_t XWindowChanges::lastChangeOfClientsOf(const std::vector<uint32_t>& windows) const {
  std::lock_guard lock(state_->mutex);
  uint64_t last = state_->everyone;
  for (uint32_t window : windows) {
    auto client = state_->clients.find(state_->clientOf(window));
    if (client != state_->clients.end()) last = std::max(last, client->second);
  }
  return last;
}

}  // namespace velkor
