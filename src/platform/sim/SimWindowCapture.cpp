#include "platform/sim/SimWindowCapture.h"

#include <algorithm>
#include <cmath>

namespace velkor {

Result<CapturedImage, CaptureError> SimWindowCapture::capture(uint32_t windowNumber, Size maxSize) {
  if (!permitted_) return fail(CaptureError::notPermitted);
  auto w = desktop_->window(windowNumber);
  if (!w) return fail(CaptureError::windowNotFound);
  double width = w->frame.width(), height = w->frame.height();
  // Written as negated comparisons so that NaN fails too.
  if (!(width >= 1) || !(height >= 1) || !(maxSize.width >= 1) || !(maxSize.height >= 1))
    return fail(CaptureError::failed);
  // Never enlarges: a 1600 x 1000 window into 400 x 400 takes 0.25 and gives 400 x 250.
  double scale = std::min({1.0, maxSize.width / width, maxSize.height / height});
  CapturedImage image;
  image.width = std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(width * scale)));
  image.height = std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(height * scale)));
  image.rgba.resize(size_t{image.width} * image.height * 4);
  // The products wrap at 256: window 10 gives 114, 142, 18.
  uint8_t r = static_cast<uint8_t>(windowNumber * 37), g = static_cast<uint8_t>(windowNumber * 91),
          b = static_cast<uint8_t>(windowNumber * 53);
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    image.rgba[i] = r;
    image.rgba[i + 1] = g;
    image.rgba[i + 2] = b;
    image.rgba[i + 3] = 255;
  }
  return image;
}

}  // namespace velkor
