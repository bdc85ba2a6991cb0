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
//
// Each event is also put down to the X client that made its window (the
// window id's client part; a frame counts for the client window inside it),
// so a reader of one application's windows can tell that none of them
// changed while other clients' windows came and went. What every read depends
// on (the root's properties other than its client lists and active window, a
// frame whose client is not known) counts for every client.
#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/x11/XConnection.h"

namespace velkor {

class XWindowChanges {
 public:
  explicit XWindowChanges(std::shared_ptr<XConnection> connection);
  ~XWindowChanges();
  XWindowChanges(const XWindowChanges&) = delete;
  XWindowChanges& operator=(const XWindowChanges&) = delete;

  // Grows with every such event dispatched so far.
  uint64_t count() const;
  // The count right after the last event put down to the clients that made
  // `windows`, or to every client: a read taken after count() was c still
  // holds for those clients' windows while this is at most c. A window of a
  // client none of `windows` came from is not covered.
  uint64_t lastChangeOfClientsOf(const std::vector<uint32_t>& windows) const;

 private:
  struct State;
  void learnManagerAndFrames();
  std::shared_ptr<XConnection> x_;
  std::shared_ptr<State> state_;
  XConnection::SubscriptionId subscription_ = 0;
};

}  // namespace velkor
