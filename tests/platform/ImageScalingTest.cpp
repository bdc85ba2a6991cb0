#include "platform/ImageScaling.h"

#include <gtest/gtest.h>

namespace velkor {
namespace {

CapturedImage solid(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
  CapturedImage image{w, h, {}};
  for (uint32_t i = 0; i < w * h; ++i) image.rgba.insert(image.rgba.end(), rgba.begin(), rgba.end());
  return image;
}

TEST(ImageScaling, FitsKeepingAspectAndNeverEnlarges) {
  EXPECT_EQ(fittedSize(400, 200, {100, 100}), (std::pair<uint32_t, uint32_t>{100, 50}));
  EXPECT_EQ(fittedSize(200, 400, {100, 100}), (std::pair<uint32_t, uint32_t>{50, 100}));
  EXPECT_EQ(fittedSize(40, 20, {100, 100}), (std::pair<uint32_t, uint32_t>{40, 20}));
  EXPECT_EQ(fittedSize(1000, 1, {10, 10}), (std::pair<uint32_t, uint32_t>{10, 1}));
  EXPECT_EQ(fittedSize(300, 100, {0, 50}), (std::pair<uint32_t, uint32_t>{150, 50}));
}

TEST(ImageScaling, AreaAverageKeepsColourAndMixesStripes) {
  auto scaled = scaleToFit(solid(64, 32, {10, 200, 30, 255}), {16, 16});
  ASSERT_EQ(scaled.width, 16u);
  ASSERT_EQ(scaled.height, 8u);
  for (size_t i = 0; i < scaled.rgba.size(); i += 4) {
    ASSERT_EQ(scaled.rgba[i], 10);
    ASSERT_EQ(scaled.rgba[i + 1], 200);
    ASSERT_EQ(scaled.rgba[i + 2], 30);
    ASSERT_EQ(scaled.rgba[i + 3], 255);
  }
  // Black and white one-pixel columns average to grey, not to one of them.
  CapturedImage stripes{4, 1, {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}};
  auto grey = scaleToFit(stripes, {1, 1});
  ASSERT_EQ(grey.rgba.size(), 4u);
  EXPECT_NEAR(grey.rgba[0], 128, 1);
  // A transparent pixel lends no colour: red next to transparent black stays red.
  CapturedImage half{2, 1, {255, 0, 0, 255, 0, 0, 0, 0}};
  auto red = scaleToFit(half, {1, 1});
  EXPECT_EQ(red.rgba[0], 255);
  EXPECT_NEAR(red.rgba[3], 128, 1);
}

TEST(ImageScaling, ExactSizesStretchAndEnlarge) {
  // Red and blue, enlarged to 4 x 2: each keeps its half.
  CapturedImage two{2, 1, {255, 0, 0, 255, 0, 0, 255, 255}};
  auto big = scaleTo(two, 4, 2);
  ASSERT_EQ(big.rgba.size(), 4u * 2u * 4u);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      const uint8_t* p = big.rgba.data() + (y * 4 + x) * 4;
      EXPECT_EQ(p[0], x < 2 ? 255 : 0) << x;
      EXPECT_EQ(p[2], x < 2 ? 0 : 255) << x;
    }
  // A different aspect is stretched, not fitted.
  auto stretched = scaleTo(solid(30, 10, {1, 2, 3, 255}), 7, 9);
  EXPECT_EQ(stretched.width, 7u);
  EXPECT_EQ(stretched.height, 9u);
  EXPECT_EQ(stretched.rgba[2], 3);
}

}  // namespace
}  // namespace velkor
