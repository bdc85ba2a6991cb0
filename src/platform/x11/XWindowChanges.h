#pragma once
// A count of the events that can change what a window read finds: any
// property change, and any configure, map, unmap, reparent, create, destroy,
// gravity or circulate notification the connection receives (of client
// windows, their frames and the root), except those of override-redirect
// windows (menus, tooltips, our own panels), which no window read lists. Counted on the reader thread as the
// events are dispatched; reading the count costs no round trip, so a caller
// can tell that nothing changed since it last looked without asking the
// server. It counts more than it must (our own windows' events too), never
// less of what the connection hears.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/x11/XConnection.h"

namespace velkor {

class XWindowChanges {
 public:
  explicit XWindowChanges(std::shared_ptr<XConnection> connection);
  ~XWindowChanges();
  XWindowChanges(const XWindowChanges&) = delete;
  XWindowChanges& operator=(const XWindowChanges&) = delete;

  // Grows with every such event dispatched so far.
  uint64_t count() const { return count_->load(); }

 private:
  std::shared_ptr<XConnection> x_;
  std::shared_ptr<std::atomic<uint64_t>> count_;
  XConnection::SubscriptionId subscription_ = 0;
};

}  // namespace velkor
