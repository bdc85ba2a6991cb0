#include "platform/ImageScaling.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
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

// The same coverage as 16.16 fixed-point weights that sum to exactly 65536
// per target cell, flattened (first tap and count per cell).
struct FixedTaps {
  std::vector<uint32_t> first, count, index, weight;
};

FixedTaps fixedCoverage(uint32_t source, uint32_t target) {
  FixedTaps out;
  for (const auto& cell : coverage(source, target)) {
    out.first.push_back(static_cast<uint32_t>(out.index.size()));
    out.count.push_back(static_cast<uint32_t>(cell.size()));
    uint32_t sum = 0;
    for (size_t i = 0; i < cell.size(); ++i) {
      uint32_t w = i + 1 == cell.size() ? 65536 - sum : static_cast<uint32_t>(std::lround(cell[i].weight * 65536.0f));
      w = std::min(w, 65536 - sum);
      sum += w;
      out.index.push_back(cell[i].index);
      out.weight.push_back(w);
    }
  }
  return out;
}

bool opaque(RgbaView image) {
  // The alpha bytes ANDed together, eight pixels at a time.
  const uint8_t* p = image.data;
  const size_t n = size_t{image.width} * image.height;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint8_t* q = p + i * 4;
    if ((q[3] & q[7] & q[11] & q[15] & q[19] & q[23] & q[27] & q[31]) != 255) return false;
  }
  for (; i < n; ++i)
    if (p[i * 4 + 3] != 255) return false;
  return true;
}

// Opaque images (nearly every window): integer arithmetic, no alpha weighting.
// Row by row: each output row sums the horizontally scaled source rows under
// it, so no whole intermediate image is allocated (and faulted in) per call.
// Neighbouring output rows share the source row on their border, which is
// scaled once for both.
CapturedImage scaleOpaque(RgbaView image, uint32_t width, uint32_t height) {
  const FixedTaps columns = fixedCoverage(image.width, width), rows = fixedCoverage(image.height, height);
  // One source row scaled horizontally: 16.16 sums per channel kept as 8.8
  // (three channels, at most 255 << 8), which keeps the sums of the vertical
  // pass, whose weights add up to 1 << 16, below 1 << 32.
  const size_t padded = (static_cast<size_t>(width) * 3 + 7) / 8 * 8;
  std::vector<uint32_t> horizontal(padded);
  // The columns as a fixed number of taps per cell (zero weights fill the
  // short ones), so the inner loop has no varying count: three taps for
  // shrinking below 2, eight below 7 (a full-screen window into a thumbnail).
  uint32_t most = 0;
  for (uint32_t count : columns.count) most = std::max(most, count);
  const uint32_t taps = most <= 3 ? 3 : most <= 8 ? 8 : 0;
  const bool fixed = taps != 0 && image.width >= taps;
  std::vector<uint32_t> base(width), weights(fixed ? size_t{width} * taps : 0);
  if (fixed) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t start = columns.index[columns.first[x]];
      const uint32_t from = std::min(start, image.width - taps);
      base[x] = from * 4;
      for (uint32_t k = 0; k < columns.count[x]; ++k)
        weights[size_t{x} * taps + (start - from) + k] = columns.weight[columns.first[x] + k];
    }
  }
  auto fixedRow = [&]<uint32_t N>(const uint8_t* src, uint32_t* dst) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = src + base[x];
      const uint32_t* w = weights.data() + size_t{x} * N;
      uint32_t r = 0, g = 0, b = 0;
      for (uint32_t k = 0; k < N; ++k) {
        r += p[k * 4] * w[k];
        g += p[k * 4 + 1] * w[k];
        b += p[k * 4 + 2] * w[k];
      }
      dst[x * 3] = r >> 8;
      dst[x * 3 + 1] = g >> 8;
      dst[x * 3 + 2] = b >> 8;
    }
  };
  uint32_t scaledRow = UINT32_MAX;
  auto scaleRow = [&](uint32_t y) {
    if (y == scaledRow) return;
    scaledRow = y;
    const uint8_t* src = image.data + static_cast<size_t>(y) * image.width * 4;
    uint32_t* dst = horizontal.data();
    if (taps == 3 && fixed) return fixedRow.template operator()<3>(src, dst);
    if (taps == 8 && fixed) return fixedRow.template operator()<8>(src, dst);
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t r = 0, g = 0, b = 0;
      for (uint32_t t = columns.first[x], end = t + columns.count[x]; t < end; ++t) {
        const uint8_t* p = src + columns.index[t] * 4;
        const uint32_t w = columns.weight[t];
        r += p[0] * w;
        g += p[1] * w;
        b += p[2] * w;
      }
      dst[x * 3] = r >> 8;
      dst[x * 3 + 1] = g >> 8;
      dst[x * 3 + 2] = b >> 8;
    }
  };
  CapturedImage out;
  out.width = width;
  out.height = height;
  out.rgba.resize(static_cast<size_t>(width) * height * 4);
  std::vector<uint32_t> acc(padded);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    for (uint32_t t = rows.first[y], end = t + rows.count[y]; t < end; ++t) {
      scaleRow(rows.index[t]);
      const uint32_t w = rows.weight[t];
      const uint32_t* __restrict h = horizontal.data();
      uint32_t* __restrict a = acc.data();
      // Blocks of eight (both rows are padded to them), which the compiler
      // turns into vector adds.
      for (size_t i = 0, n = acc.size(); i < n; i += 8) {
        a[i] += h[i] * w;
        a[i + 1] += h[i + 1] * w;
        a[i + 2] += h[i + 2] * w;
        a[i + 3] += h[i + 3] * w;
        a[i + 4] += h[i + 4] * w;
        a[i + 5] += h[i + 5] * w;
        a[i + 6] += h[i + 6] * w;
        a[i + 7] += h[i + 7] * w;
      }
    }
    uint8_t* dst = out.rgba.data() + static_cast<size_t>(y) * width * 4;
    // (a + 2^23) >> 24 without leaving 32 bits: a < 255.01 * 2^24.
    auto round = [](uint32_t a) { return std::min<uint32_t>(255, (a >> 24) + ((a >> 23) & 1)); };
    for (size_t i = 0, n = acc.size(); i < n; i += 8) {
      uint32_t* __restrict a = acc.data() + i;
      a[0] = round(a[0]);
      a[1] = round(a[1]);
      a[2] = round(a[2]);
      a[3] = round(a[3]);
      a[4] = round(a[4]);
      a[5] = round(a[5]);
      a[6] = round(a[6]);
      a[7] = round(a[7]);
    }
    for (uint32_t x = 0; x < width; ++x) {
      dst[x * 4] = static_cast<uint8_t>(acc[x * 3]);
      dst[x * 4 + 1] = static_cast<uint8_t>(acc[x * 3 + 1]);
      dst[x * 4 + 2] = static_cast<uint8_t>(acc[x * 3 + 2]);
      dst[x * 4 + 3] = 255;
    }
  }
  return out;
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

CapturedImage scaleToFit(RgbaView image, Size maxSize) {
  auto [width, height] = fittedSize(image.width, image.height, maxSize);
  return scaleTo(image, width, height);
}

CapturedImage scaleTo(const CapturedImage& image, uint32_t width, uint32_t height) {
  if (width == image.width && height == image.height) return image;
  // A short buffer scales as black rather than being read past its end.
  if (image.rgba.size() < size_t{image.width} * image.height * 4) {
    CapturedImage padded{image.width, image.height, image.rgba};
    padded.rgba.resize(size_t{image.width} * image.height * 4);
    return scaleTo(RgbaView{padded.rgba.data(), padded.width, padded.height}, width, height);
  }
  return scaleTo(RgbaView{image.rgba.data(), image.width, image.height}, width, height);
}

CapturedImage scaleTo(RgbaView image, uint32_t width, uint32_t height) {
  if (width == image.width && height == image.height)
    return CapturedImage{width, height,
                         std::vector<uint8_t>(image.data, image.data + size_t{image.width} * image.height * 4)};
  if (width == 0 || height == 0 || image.width == 0 || image.height == 0)
    return CapturedImage{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
  if (opaque(image)) return scaleOpaque(image, width, height);
  auto columns = coverage(image.width, width);
  auto rows = coverage(image.height, height);

  // Premultiplied, so transparent pixels lend no colour to their neighbours.
  std::vector<float> horizontal(static_cast<size_t>(width) * image.height * 4);
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* src = image.data + static_cast<size_t>(y) * image.width * 4;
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
