#include "platform/x11/X11WindowIcons.h"

#include "platform/x11/NetWmIcon.h"
#include "platform/x11/XClientPidIndex.h"
#include "platform/x11/XPropertyReply.h"

namespace velkor {

std::optional<CapturedImage> X11WindowIcons::icon(uint32_t window, uint32_t wanted) const {
  auto* conn = connection_->raw();
  // A few large icons fit in 4 MiB; a property beyond that is cut there and
  // the icons that fit still count.
  constexpr uint32_t maxWords = 1u << 20;
  auto reply = connection_->reply<xcb_get_property_reply_t>(
      xcb_get_property(conn, 0, window, connection_->atom(XAtom::_NET_WM_ICON), XCB_ATOM_CARDINAL, 0, maxWords),
      connection_->defaultDeadline());
  if (!reply || reply.value()->format != 32) return std::nullopt;
  return bestNetWmIcon(XPropertyReply::cardinals(*reply.value()), wanted);
}

std::optional<CapturedImage> X11WindowIcons::iconOfProcess(int32_t pid, uint32_t wanted) const {
  if (!owners_) return std::nullopt;
  // Only the process's own windows are read, not every window's.
  auto windows = owners_->briefsOf(pid, connection_->defaultDeadline());
  if (!windows) return std::nullopt;
  for (const XWindowBrief& w : windows.value().windows)
    if (w.kind != XWindowKind::other)
      if (auto found = icon(w.window, wanted)) return found;
  return std::nullopt;
}

}  // namespace velkor
