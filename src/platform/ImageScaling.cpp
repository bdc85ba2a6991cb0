#include "platform/ImageScaling.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velkor {
namespace {

struct Tap {
  uint32_t index;
  float weight;
};

// For each of `target` cells, the source cells it covers and how much of each.
std::vector<std::vector<Tap>> coverage(uint32_t source, uint32_t target) {
  std::vector<std::vector<Tap>> taps(target);
  double scale = static_cast<double>(source) / target;
  for (uint32_t t = 0; t < target; ++t) {
    double begin = t * scale, end = (t + 1) * scale;
    for (auto s = static_cast<uint32_t>(begin); s < source && s < end; ++s) {
      double overlap = std::min<double>(end, s + 1) - std::max<double>(begin, s);
      if (overlap > 0) taps[t].push_back({s, static_cast<float>(overlap / scale)});
    }
  }
  return taps;
}

}  // namespace

std::pair<uint32_t, uint32_t> fittedSize(uint32_t width, uint32_t height, Size maxSize) {
  if (width == 0 || height == 0) return {width, height};
  double factor = 1.0;
  if (maxSize.width > 0) factor = std::min(factor, maxSize.width / width);
  if (maxSize.height > 0) factor = std::min(factor, maxSize.height / height);
  auto w = static_cast<uint32_t>(std::max(1.0, std::floor(width * factor + 0.5)));
  auto h = static_cast<uint32_t>(std::max(1.0, std::floor(height * factor + 0.5)));
  return {std::min(w, width), std::min(h, height)};
}

CapturedImage scaleToFit(const CapturedImage& image, Size maxSize) {
  auto [width, height] = fittedSize(image.width, image.height, maxSize);
  return scaleTo(image, width, height);
}

CapturedImage scaleTo(const CapturedImage& image, uint32_t width, uint32_t height) {
  if (width == image.width && height == image.height) return image;
  if (width == 0 || height == 0 || image.width == 0 || image.height == 0)
    return CapturedImage{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
  auto columns = coverage(image.width, width);
  auto rows = coverage(image.height, height);

  // Premultiplied, so transparent pixels lend no colour to their neighbours.
  std::vector<float> horizontal(static_cast<size_t>(width) * image.height * 4);
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* src = image.rgba.data() + static_cast<size_t>(y) * image.width * 4;
    float* dst = horizontal.data() + static_cast<size_t>(y) * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (const auto& tap : columns[x]) {
        const uint8_t* p = src + tap.index * 4;
        float alpha = p[3] / 255.0f;
        acc[0] += tap.weight * p[0] * alpha;
        acc[1] += tap.weight * p[1] * alpha;
        acc[2] += tap.weight * p[2] * alpha;
        acc[3] += tap.weight * p[3];
      }
      std::copy(acc, acc + 4, dst + x * 4);
    }
  }
  CapturedImage out;
  out.width = width;
  out.height = height;
  out.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (const auto& tap : rows[y]) {
        const float* p = horizontal.data() + (static_cast<size_t>(tap.index) * width + x) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += tap.weight * p[c];
      }
      uint8_t* dst = out.rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
      float alpha = acc[3];
      for (int c = 0; c < 3; ++c) {
        float value = alpha > 0 ? acc[c] * 255.0f / alpha : 0.0f;
        dst[c] = static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
      }
      dst[3] = static_cast<uint8_t>(std::clamp(std::lround(alpha), 0L, 255L));
    }
  }
  return out;
}

}  // namespace velkor
