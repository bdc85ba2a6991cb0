#pragma once
// Window images through Composite: the window's own off-screen pixmap
// (NameWindowPixmap) read with GetImage, so covered parts come out right. A
// window nobody redirects (no compositing manager) is redirected automatically
// at its first capture and stays so while we are connected, so later captures
// find its pixmap ready. No permission exists on X11.
#include <atomic>
#include <memory>

#include "platform/WindowCapture.h"
#include "platform/x11/XConnection.h"

namespace velkor {

class X11WindowCapture final : public WindowCapture {
 public:
  explicit X11WindowCapture(std::shared_ptr<XConnection> connection);

  bool preflight() const override { return true; }
  bool requestAccess() override { return true; }
  // windowNotFound for a window that does not exist or is not viewable
  // (unmapped, minimized); failed for timeouts and pixel formats we do not read.
  Result<CapturedImage, CaptureError> capture(uint32_t windowNumber, Size maxSize) override;

 private:
  Result<CapturedImage, CaptureError> read(uint32_t drawable, uint16_t width, uint16_t height, uint8_t depth);
  // Composite present and its version stated (asked once).
  bool compositeUsable();
  std::shared_ptr<XConnection> connection_;
  std::atomic<int> composite_{0};  // 0 not asked yet, 1 usable, 2 not
};

}  // namespace velkor
