#pragma once
// Waiting for a client to draw its window again. A window we redirect only at
// its first capture gets an off-screen pixmap with the screen's pixels where
// it was visible and what covered it elsewhere; the redirection then exposes
// all of it: the server paints its background, if it has one, over the whole
// pixmap (a terminal's white) and the client is asked to draw it all again.
// Read before that drawing, a thumbnail comes out blank or half-drawn.
// Damage reports every rectangle drawn into the window. A rectangle reported
// while the server handled the redirection is the server's own painting;
// later ones are the client's. The repaint counts as done once the client has
// drawn and paused: for `quiet` when its rectangles cover the whole window,
// for `settle` when they do not (text on a painted background); the wait ends
// at `limit` for a client that does not draw.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <xcb/xproto.h>

#include "platform/x11/XConnection.h"

namespace velkor {

class XRepaintWatch {
 public:
  static constexpr std::chrono::milliseconds quiet{20};
  static constexpr std::chrono::milliseconds settle{60};
  static constexpr std::chrono::milliseconds limit{400};

  explicit XRepaintWatch(std::shared_ptr<XConnection> connection);
  ~XRepaintWatch();
  XRepaintWatch(const XRepaintWatch&) = delete;
  XRepaintWatch& operator=(const XRepaintWatch&) = delete;

  // Starts following the drawing into `window` (`width` x `height`), before
  // whatever makes the client draw; 0 when the server lacks Damage.
  uint32_t watch(uint32_t window, uint16_t width, uint16_t height);
  // The request that redirects the window was sent as `sequence`; from it on,
  // the drawing reported is the server's and then the client's.
  void redirecting(uint32_t watched, unsigned int sequence);
  // After the redirection: waits until the client has drawn again and paused,
  // or `limit` after watch(); then stops following. Without anything covered
  // (`covered` false) and nothing painted by the server, the pixmap already
  // holds the screen's pixels and nothing is awaited. True when the pixmap
  // is taken as drawn.
  bool waitForRepaint(uint32_t watched, bool covered);
  // Stops following without waiting.
  void stop(uint32_t watched);

 private:
  struct Drawing {
    XConnection::Clock::time_point started, last;
    uint16_t width = 0, height = 0;
    std::optional<uint16_t> redirection;  // the redirect request's sequence
    bool serverPainted = false;           // during the redirection
    std::vector<xcb_rectangle_t> drawn;   // by the client, after it
    bool whole = false;                   // the client's rectangles cover the window
  };
  bool usable();  // Damage present and its version stated (asked once)
  // `sequence`: the last of our requests the server had handled then.
  void drawn(uint32_t watched, const xcb_rectangle_t& area, uint16_t sequence);

  std::shared_ptr<XConnection> connection_;
  std::mutex setupMutex_;  // held while the server is first asked
  int damage_ = 0;         // 0 not asked yet, 1 usable, 2 not
  XConnection::SubscriptionId subscription_ = 0;
  std::mutex mutex_;  // the drawings: never held while waiting for the server
  std::condition_variable changed_;
  std::map<uint32_t, Drawing> drawings_;
};

}  // namespace velkor
