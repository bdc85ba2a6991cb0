/*
 * Walks the property once, header by header, remembering only where the best icon so far lies, and
 * converts just that one to RGBA bytes at the end.
 */
#include "platform/x11/NetWmIcon.h"

namespace velkor {

std::optional<CapturedImage> bestNetWmIcon(std::span<const uint32_t> data, uint32_t wanted) {
  struct Found {
    size_t offset;
    uint32_t width, height;
  };
  std::optional<Found> best;
  auto better = [wanted](const Found& a, const Found& b) {
    // The longer side counts. For 48 wanted, 64 beats both 32 and 128; with only 16 and 32 on
    // offer, 32 wins.
    const uint32_t sa = std::max(a.width, a.height), sb = std::max(b.width, b.height);
    const bool aBig = sa >= wanted, bBig = sb >= wanted;
    if (aBig != bBig) return aBig;
    return aBig ? sa < sb : sa > sb;
  };
  size_t at = 0;
  // at never passes data.size(), so the unsigned subtraction cannot wrap.
  while (data.size() - at >= 2) {
    const uint32_t width = data[at], height = data[at + 1];
    if (width == 0 || height == 0 || width > netWmIconMaxSide || height > netWmIconMaxSide) break;
    const size_t pixels = size_t{width} * height;
    // An icon cut short is dropped before any pixel is read.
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
    const uint32_t argb = data[best->offset + i];
    uint8_t* out = image.rgba.data() + i * 4;
    // 0x80FF0000 becomes the bytes FF, 00, 00, 80.
    out[0] = static_cast<uint8_t>(argb >> 16);
    out[1] = static_cast<uint8_t>(argb >> 8);
    out[2] = static_cast<uint8_t>(argb);
    out[3] = static_cast<uint8_t>(argb >> 24);
  }
  return image;
}

}  // namespace velkor
