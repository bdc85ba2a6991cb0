#pragma once
// Reads windows' _NET_WM_ICON. Any thread.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/WindowCapture.h"
#include "platform/x11/XConnection.h"

namespace velkor {

class XClientPidIndex;

class X11WindowIcons {
 public:
  // `owners` finds a process's windows for iconOfProcess.
  explicit X11WindowIcons(std::shared_ptr<XConnection> connection, std::shared_ptr<XClientPidIndex> owners = nullptr)
      : connection_(std::move(connection)), owners_(std::move(owners)) {}
  // The window's icon best suited to `wanted` pixels; none when it has none,
  // is gone, or the property is malformed.
  std::optional<CapturedImage> icon(uint32_t window, uint32_t wanted) const;
  // The icon of the process's frontmost window that has one; none without
  // such a window (or without `owners`).
  std::optional<CapturedImage> iconOfProcess(int32_t pid, uint32_t wanted) const;

 private:
  std::shared_ptr<XConnection> connection_;
  std::shared_ptr<XClientPidIndex> owners_;
};

}  // namespace velkor
