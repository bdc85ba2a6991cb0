#pragma once
// Window images through Composite: the window's own off-screen pixmap
// (NameWindowPixmap) read with GetImage, so covered parts come out right. A
// window nobody redirects (no compositing manager) is redirected automatically
// at its first capture and stays so while we are connected, so later captures
// find its pixmap ready. That first capture of a window not wholly on screen
// waits for its client to draw the parts the pixmap got from what covered
// them (XRepaintWatch). No permission exists on X11.
//
// When the server offers MIT-SHM and attaches our memory, the pixels come
// through one shared segment kept for the connection (owner-only, marked for
// removal as soon as the server has attached it, so nothing outlives us);
// otherwise, and for images larger than the segment may grow, through the
// socket.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include <xcb/xproto.h>

#include "platform/WindowCapture.h"
#include "platform/x11/XConnection.h"
#include "platform/x11/XRepaintWatch.h"

namespace velkor {

class X11WindowCapture final : public WindowCapture {
 public:
  // How the last capture's pixels came from the server.
  enum class Transfer { none, sharedMemory, socket };
  // The largest segment kept; bigger windows are read over the socket.
  static constexpr size_t maxSegmentBytes = size_t{64} << 20;

  explicit X11WindowCapture(std::shared_ptr<XConnection> connection);
  ~X11WindowCapture() override;
  X11WindowCapture(const X11WindowCapture&) = delete;
  X11WindowCapture& operator=(const X11WindowCapture&) = delete;

  bool preflight() const override { return true; }
  bool requestAccess() override { return true; }
  // windowNotFound for a window that does not exist or is not viewable
  // (unmapped, minimized); failed for timeouts and pixel formats we do not read.
  Result<CapturedImage, CaptureError> capture(uint32_t windowNumber, Size maxSize) override;
  // The shared segment (a window's pixels), when larger than `keepBytes`.
  void releaseBuffers(size_t keepBytes) override;
  // Bytes kept between captures.
  size_t keptBytes() const;

  Transfer lastTransfer() const;
  // The server lacks MIT-SHM or would not attach our memory (another host,
  // another IPC namespace): every capture goes over the socket.
  bool sharedMemoryUnusable() const;

 private:
  struct Segment {
    uint32_t id = 0;  // the server's name for it
    uint8_t* data = nullptr;
    size_t size = 0;
  };
  // A window's pixels as straight RGBA, converted where they arrived: in the
  // segment, or in the socket's reply that `socketReply` then holds.
  struct Pixels {
    uint8_t* data = nullptr;
    XReply<xcb_get_image_reply_t> socketReply;
  };
  // The pixels of `drawable` (mutex_ held; valid until the next read).
  Result<Pixels, CaptureError> read(uint32_t drawable, uint16_t width, uint16_t height, uint8_t depth);
  // A segment of at least `bytes`, attached on both sides (mutex_ held).
  const Segment* segmentFor(size_t bytes, XConnection::Deadline deadline);
  void dropSegment();  // mutex_ held
  // Composite present and its version stated (asked once).
  bool compositeUsable();
  // A viewable window inside `window` (two levels deep) asks for Expose.
  bool insideDrawnOnExpose(uint32_t window, XConnection::Deadline deadline);
  // Nothing lies over any pixel of the window and all of it is inside the
  // screen: its redirection copies every pixel from the screen. False when
  // unsure.
  bool wholeOnScreen(uint32_t window, uint16_t width, uint16_t height);

  std::shared_ptr<XConnection> connection_;
  std::atomic<int> composite_{0};  // 0 not asked yet, 1 usable, 2 not
  XRepaintWatch repaints_;

  // One capture reads at a time: they share the segment, in which the
  // full-size image is converted and scaled from (no copy of it is kept).
  mutable std::mutex mutex_;
  int shm_ = 0;  // 0 not asked yet, 1 usable, 2 not
  std::optional<Segment> segment_;
  Transfer lastTransfer_ = Transfer::none;
};

}  // namespace velkor
