#include "platform/x11/XWindowChanges.h"

#include <unordered_set>

namespace velkor {

XWindowChanges::XWindowChanges(std::shared_ptr<XConnection> connection)
    : x_(std::move(connection)), count_(std::make_shared<std::atomic<uint64_t>>(0)) {
  // Top-levels come and go, move and are mapped without an event of the
  // client window inside; the root's substructure tells.
  x_->addEventMask(x_->root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
  std::weak_ptr<std::atomic<uint64_t>> weak = count_;
  // Override-redirect top-levels mapped now (menus, tooltips, our own panels):
  // no window read lists them. Only the reader thread touches the set.
  auto overrideRedirect = std::make_shared<std::unordered_set<xcb_window_t>>();
  subscription_ = x_->subscribe([weak, overrideRedirect](const xcb_generic_event_t& ev) {
    auto bypasses = [&](xcb_window_t window, bool flag) {
      if (flag) overrideRedirect->insert(window);
      return flag || overrideRedirect->count(window) > 0;
    };
    bool counts = false;
    switch (XConnection::eventType(ev)) {
      case XCB_PROPERTY_NOTIFY:
      case XCB_GRAVITY_NOTIFY:
      case XCB_CIRCULATE_NOTIFY: counts = true; break;
      case XCB_CREATE_NOTIFY: {
        auto& e = reinterpret_cast<const xcb_create_notify_event_t&>(ev);
        counts = !bypasses(e.window, e.override_redirect);
        break;
      }
      case XCB_MAP_NOTIFY: {
        auto& e = reinterpret_cast<const xcb_map_notify_event_t&>(ev);
        counts = !bypasses(e.window, e.override_redirect);
        break;
      }
      case XCB_CONFIGURE_NOTIFY: {
        auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(ev);
        counts = !bypasses(e.window, e.override_redirect);
        break;
      }
      case XCB_REPARENT_NOTIFY: {
        auto& e = reinterpret_cast<const xcb_reparent_notify_event_t&>(ev);
        counts = !bypasses(e.window, e.override_redirect);
        break;
      }
      case XCB_UNMAP_NOTIFY: counts = !bypasses(reinterpret_cast<const xcb_unmap_notify_event_t&>(ev).window, false); break;
      case XCB_DESTROY_NOTIFY: {
        const xcb_window_t window = reinterpret_cast<const xcb_destroy_notify_event_t&>(ev).window;
        counts = overrideRedirect->erase(window) == 0;
        break;
      }
      default: break;
    }
    if (!counts) return;
    if (auto count = weak.lock()) ++*count;
  });
}

XWindowChanges::~XWindowChanges() { x_->unsubscribe(subscription_); }

}  // namespace velkor
