#pragma once
// Waiting for a client to draw its window again. A window we redirect only at
// its first capture gets an off-screen pixmap whose covered parts hold what
// covered them (or nothing) until the server's Expose has made the client
// draw them; read at once, a covered window's thumbnail comes out blank.
// Damage reports every rectangle drawn into the window (the server's copy of
// the visible parts as well as the client's drawing): the repaint counts as
// done once the rectangles drawn cover the whole window and the drawing has
// paused for `quiet`; the wait ends at `limit` for a client that does not draw.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <xcb/xproto.h>

#include "platform/x11/XConnection.h"

namespace velkor {

class XRepaintWatch {
 public:
  static constexpr std::chrono::milliseconds quiet{20};
  static constexpr std::chrono::milliseconds limit{250};

  explicit XRepaintWatch(std::shared_ptr<XConnection> connection);
  ~XRepaintWatch();
  XRepaintWatch(const XRepaintWatch&) = delete;
  XRepaintWatch& operator=(const XRepaintWatch&) = delete;

  // Starts following the drawing into `window` (`width` x `height`), before
  // whatever makes the client draw; 0 when the server lacks Damage.
  uint32_t watch(uint32_t window, uint16_t width, uint16_t height);
  // Waits until the whole window has been drawn and the drawing paused, or
  // `limit` after watch(); then stops following. True when it was drawn.
  bool waitForRepaint(uint32_t watched);
  // Stops following without waiting.
  void stop(uint32_t watched);

 private:
  struct Drawing {
    XConnection::Clock::time_point started, last;
    uint16_t width = 0, height = 0;
    std::vector<xcb_rectangle_t> drawn;
    bool whole = false;  // the rectangles drawn cover the window
  };
  bool usable();  // Damage present and its version stated (asked once)
  void drawn(uint32_t watched, const xcb_rectangle_t& area);

  std::shared_ptr<XConnection> connection_;
  std::mutex setupMutex_;  // held while the server is first asked
  int damage_ = 0;         // 0 not asked yet, 1 usable, 2 not
  XConnection::SubscriptionId subscription_ = 0;
  std::mutex mutex_;  // the drawings: never held while waiting for the server
  std::condition_variable changed_;
  std::map<uint32_t, Drawing> drawings_;
};

}  // namespace velkor
