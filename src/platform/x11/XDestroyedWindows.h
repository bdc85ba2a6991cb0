#pragma once
// Tells the main thread of each client window destroyed on the display, so
// that what lists it can let it go at once rather than at the next read.
// The windows heard of are those the connection watches for their own
// structure (every client window a window read went through XClientPidIndex
// for), which is every window a list shows.
#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/PostToMain.h"
#include "platform/x11/XConnection.h"

namespace velkor {

class XDestroyedWindows {
 public:
  XDestroyedWindows(std::shared_ptr<XConnection> connection, PostToMain post);
  ~XDestroyedWindows();
  XDestroyedWindows(const XDestroyedWindows&) = delete;
  XDestroyedWindows& operator=(const XDestroyedWindows&) = delete;

  // Main thread. One handler, run on the main thread with the window's
  // number; null stops the telling.
  void setHandler(std::function<void(uint32_t window)> handler);

 private:
  struct State;
  std::shared_ptr<XConnection> x_;
  std::shared_ptr<State> state_;
  XConnection::SubscriptionId subscription_ = 0;
};

}  // namespace velkor
