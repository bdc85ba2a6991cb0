#include "platform/x11/XWindowChanges.h"

namespace velkor {

XWindowChanges::XWindowChanges(std::shared_ptr<XConnection> connection)
    : x_(std::move(connection)), count_(std::make_shared<std::atomic<uint64_t>>(0)) {
  // Top-levels come and go, move and are mapped without an event of the
  // client window inside; the root's substructure tells.
  x_->addEventMask(x_->root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
  std::weak_ptr<std::atomic<uint64_t>> weak = count_;
  subscription_ = x_->subscribe([weak](const xcb_generic_event_t& ev) {
    switch (XConnection::eventType(ev)) {
      case XCB_PROPERTY_NOTIFY:
      case XCB_CONFIGURE_NOTIFY:
      case XCB_MAP_NOTIFY:
      case XCB_UNMAP_NOTIFY:
      case XCB_REPARENT_NOTIFY:
      case XCB_CREATE_NOTIFY:
      case XCB_DESTROY_NOTIFY:
      case XCB_GRAVITY_NOTIFY:
      case XCB_CIRCULATE_NOTIFY:
        if (auto count = weak.lock()) ++*count;
        break;
      default: break;
    }
  });
}

XWindowChanges::~XWindowChanges() { x_->unsubscribe(subscription_); }

}  // namespace velkor
