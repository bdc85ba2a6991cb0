#pragma once
// Shrinking captured images in our own code (the server only hands out pixels).
#include "foundation/Geometry.h"
#include "platform/WindowCapture.h"

namespace velkor {

// Straight RGBA pixels held elsewhere (width * height * 4 bytes, rows top to
// bottom): a capture scales from the server's buffer without copying it first.
struct RgbaView {
  const uint8_t* data = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The size that fits `maxSize` keeping the aspect ratio; never larger than the
// image, never below 1x1. A non-positive bound leaves that side unbounded.
std::pair<uint32_t, uint32_t> fittedSize(uint32_t width, uint32_t height, Size maxSize);

// Area-average down-scaling: each target pixel is the coverage-weighted mean of
// the source pixels under it, so thin lines fade instead of vanishing.
CapturedImage scaleToFit(const CapturedImage& image, Size maxSize);
CapturedImage scaleToFit(RgbaView image, Size maxSize);

// The image resampled to exactly `width` x `height` (stretched when the aspect
// differs), with the same area weighting; enlarging repeats pixels smoothly.
CapturedImage scaleTo(const CapturedImage& image, uint32_t width, uint32_t height);
CapturedImage scaleTo(RgbaView image, uint32_t width, uint32_t height);

}  // namespace velkor
