/*
 * Answers a request in two steps: the connection's callback filters client messages and takes out
 * the requester and token, and a task posted from it writes the property. Both work on Shared and
 * not on the responder, so an answer still queued when the responder is destroyed can finish
 * without it.
 */
#include "platform/x11/X11SyncResponder.h"

#include <array>

namespace velkor {

struct X11SyncResponder::Shared {
  std::shared_ptr<XConnection> connection;
  PostToMain post;
  uint32_t pid = 0;
  std::function<void()> beforeAnswer;

  void answer(xcb_window_t requester, uint32_t token) {
    if (beforeAnswer) beforeAnswer();
    const std::array<uint32_t, 2> value{token, pid};
    xcb_connection_t* c = connection->raw();
    // Unchecked: a requester that gave up and went away is no fault of ours.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requester, connection->atom(XAtom::_VELKOR_SYNC), XCB_ATOM_CARDINAL,
                        32, uint32_t(value.size()), value.data());
    // xcb buffers requests; without the flush the answer could stay here while the requester
    // waits.
    connection->flush();
  }
};

X11SyncResponder::X11SyncResponder(std::shared_ptr<XConnection> connection, PostToMain post, pid_t pid,
                                   std::function<void()> beforeAnswer)
    : shared_(std::make_shared<Shared>()) {
  shared_->connection = std::move(connection);
  shared_->post = std::move(post);
  shared_->pid = uint32_t(pid);
  shared_->beforeAnswer = std::move(beforeAnswer);
  const xcb_atom_t type = shared_->connection->atom(XAtom::_VELKOR_SYNC);
  const xcb_window_t root = shared_->connection->root();
  std::weak_ptr<Shared> weak = shared_;
  // Held weakly because Shared owns the connection that keeps this callback: a strong reference
  // would close a ring of owners.
  subscription_ = shared_->connection->subscribe([weak, type, root](const xcb_generic_event_t& event) {
    if (XConnection::eventType(event) != XCB_CLIENT_MESSAGE) return;
    const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
    if (message.type != type || message.format != 32 || message.window != root) return;
    auto self = weak.lock();
    if (!self) return;
    const uint32_t meant = message.data.data32[2];
    // With pid 4000, a request naming 4000 or 0 is answered and one naming 4001 is dropped.
    if (meant != 0 && meant != self->pid) return;
    const xcb_window_t requester = message.data.data32[0];
    const uint32_t token = message.data.data32[1];
    self->post([self, requester, token] { self->answer(requester, token); });
  });
}

X11SyncResponder::~X11SyncResponder() { shared_->connection->unsubscribe(subscription_); }

}  // namespace velkor
