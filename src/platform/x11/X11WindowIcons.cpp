/*
 * Picks one icon out of a window's _NET_WM_ICON property and turns it into RGBA bytes. A lookup by
 * process takes its windows in the order the index gives them and reads one property after another
 * until a window yields an icon. The choice among sizes works on plain words and needs no
 * connection.
 */
#include "platform/x11/X11WindowIcons.h"

#include "platform/x11/NetWmIcon.h"
#include "platform/x11/XClientPidIndex.h"
#include "platform/x11/XPropertyReply.h"

namespace velkor {

std::optional<CapturedImage> bestNetWmIcon(std::span<const uint32_t> data, uint32_t wanted) {
  struct Found {
    size_t offset;
    uint32_t width, height;
  };
  std::optional<Found> best;
  // The smallest icon that reaches `wanted` wins, else the largest below it: for 32, a 48 beats
  // both 64 and 16, and with only 16 and 24 the 24 wins. Equal sizes keep the earlier one.
  auto better = [wanted](const Found& a, const Found& b) {
    const uint32_t sa = std::max(a.width, a.height), sb = std::max(b.width, b.height);
    const bool aBig = sa >= wanted, bBig = sb >= wanted;
    if (aBig != bBig) return aBig;
    return aBig ? sa < sb : sa > sb;
  };
  size_t at = 0;
  while (data.size() - at >= 2) {
    const uint32_t width = data[at], height = data[at + 1];
    // A bad side leaves no way to find the next record, so the walk ends and the icons before it
    // still count.
    if (width == 0 || height == 0 || width > netWmIconMaxSide || height > netWmIconMaxSide) break;
    const size_t pixels = size_t{width} * height;
    // Compared by subtraction, so that no sum can overflow; the loop condition has ensured the two
    // header words.
    if (data.size() - at - 2 < pixels) break;
    Found found{at + 2, width, height};
    if (!best || better(found, *best)) best = found;
    at += 2 + pixels;
  }
  if (!best) return std::nullopt;
  CapturedImage image;
  image.width = best->width;
  image.height = best->height;
  image.rgba.resize(size_t{best->width} * best->height * 4);
  for (size_t i = 0; i < size_t{best->width} * best->height; ++i) {
    // Alpha moves from the top byte to the last: 0x80FF0000 becomes FF 00 00 80.
    const uint32_t argb = data[best->offset + i];
    uint8_t* out = image.rgba.data() + i * 4;
    out[0] = static_cast<uint8_t>(argb >> 16);
    out[1] = static_cast<uint8_t>(argb >> 8);
    out[2] = static_cast<uint8_t>(argb);
    out[3] = static_cast<uint8_t>(argb >> 24);
  }
  return image;
}

std::optional<CapturedImage> X11WindowIcons::icon(uint32_t window, uint32_t wanted) const {
  auto* conn = connection_->raw();
  // A few large icons fit in 4 MiB; a property beyond that is cut there and
  // the icons that fit still count.
  constexpr uint32_t maxWords = 1u << 20;
  auto reply = connection_->reply<xcb_get_property_reply_t>(
      xcb_get_property(conn, 0, window, connection_->atom(XAtom::_NET_WM_ICON), XCB_ATOM_CARDINAL, 0, maxWords),
      connection_->defaultDeadline());
  // A window without the property answers with format 0 and ends here too.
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
