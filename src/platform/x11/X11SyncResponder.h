#pragma once
// The program's side of the sync request, a round-trip marker for whoever
// drives the program from outside (the x11 tests, the benchmarks, the demo):
// "answer once you have processed everything I caused before this".
//
// Request: a ClientMessage of type _VELKOR_SYNC sent to the root window with
// the StructureNotify mask (every XConnection selects it on the root), format
// 32, data = {requester's window, token, pid of the program meant or 0 for any}.
// Answer: the property _VELKOR_SYNC (CARDINAL, 32) = {token, our pid} replaced
// on the requester's window, which sees it as a PropertyNotify.
//
// What "processed" covers: the connection's reader thread hands events to the
// subscribers in arrival order, so every event the server sent us before the
// request has been handed on when it arrives; the answer is then posted to the
// main loop, behind whatever those events posted, and runs `beforeAnswer`
// (the program passes a round trip on the toolkit's own connection, so that
// windows it mapped or unmapped meanwhile are on the server) before it sets
// the property. Work that went to a background pool or a timer is not waited
// for: the requester asks again, or polls what that work shows.
#include <sys/types.h>

#include <functional>
#include <memory>

#include "platform/PostToMain.h"
#include "platform/x11/XConnection.h"

namespace velkor {

class X11SyncResponder {
 public:
  X11SyncResponder(std::shared_ptr<XConnection> connection, PostToMain post, pid_t pid,
                   std::function<void()> beforeAnswer = {});
  ~X11SyncResponder();
  X11SyncResponder(const X11SyncResponder&) = delete;
  X11SyncResponder& operator=(const X11SyncResponder&) = delete;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;  // also held by answers still queued
  XConnection::SubscriptionId subscription_ = 0;
};

}  // namespace velkor
