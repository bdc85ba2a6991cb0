#pragma once
// Reads windows' _NET_WM_ICON. Any thread.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/WindowCapture.h"
#include "platform/x11/XConnection.h"

namespace velkor {

class X11WindowIcons {
 public:
  explicit X11WindowIcons(std::shared_ptr<XConnection> connection) : connection_(std::move(connection)) {}
  // The window's icon best suited to `wanted` pixels; none when it has none,
  // is gone, or the property is malformed.
  std::optional<CapturedImage> icon(uint32_t window, uint32_t wanted) const;

 private:
  std::shared_ptr<XConnection> connection_;
};

}  // namespace velkor
