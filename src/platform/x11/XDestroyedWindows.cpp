#include "platform/x11/XDestroyedWindows.h"

#include <atomic>

namespace velkor {

struct XDestroyedWindows::State {
  PostToMain post;
  std::function<void(uint32_t)> handler;  // main thread only
  std::atomic<bool> wanted{false};        // saves the posts while nobody listens
};

XDestroyedWindows::XDestroyedWindows(std::shared_ptr<XConnection> connection, PostToMain post)
    : x_(std::move(connection)), state_(std::make_shared<State>()) {
  state_->post = std::move(post);
  std::weak_ptr<State> weak = state_;
  subscription_ = x_->subscribe([weak](const xcb_generic_event_t& ev) {
    if (XConnection::eventType(ev) != XCB_DESTROY_NOTIFY) return;
    auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(ev);
    // The window's own notice; a parent's (the root's, a frame's) tells of
    // frames and children that no list shows, or again of the same window.
    if (destroyed.event != destroyed.window) return;
    auto state = weak.lock();
    if (!state || !state->wanted.load()) return;
    const uint32_t window = destroyed.window;
    state->post([weak, window] {
      if (auto alive = weak.lock(); alive && alive->handler) alive->handler(window);
    });
  });
}

XDestroyedWindows::~XDestroyedWindows() { x_->unsubscribe(subscription_); }

void XDestroyedWindows::setHandler(std::function<void(uint32_t)> handler) {
  state_->wanted.store(static_cast<bool>(handler));
  state_->handler = std::move(handler);
}

}  // namespace velkor
