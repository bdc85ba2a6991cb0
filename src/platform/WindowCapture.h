#pragma once
// Still images of single windows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/Geometry.h"
#include "foundation/Result.h"

namespace velkor {

struct CapturedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

enum class CaptureError { notPermitted, windowNotFound, failed };

class WindowCapture {
 public:
  virtual ~WindowCapture() = default;
  // Whether captures are allowed (the screen-recording permission); `request`
  // asks the user once.
  virtual bool preflight() const = 0;
  virtual bool requestAccess() = 0;
  // The window's image, scaled down to fit `maxSize` keeping its aspect ratio.
  virtual Result<CapturedImage, CaptureError> capture(uint32_t windowNumber, Size maxSize) = 0;
  // Lets go of memory kept for the next capture (the program is idle) unless
  // it is no more than `keepBytes`; the next capture makes it again.
  virtual void releaseBuffers(size_t keepBytes) { (void)keepBytes; }
};

}  // namespace velkor
