// Tab thumbnails: only a real JPEG data URL within the size limits is an image.
#include <gtest/gtest.h>

#include "bridge/BrowserTabThumbnail.h"
#include "support/JpegSupport.h"

namespace velkor {
namespace {

// The limits are 320 by 200 pixels, inclusive, and each side is checked alone: 321 by 10 and 10 by
// 201 both fail.
TEST(BrowserTabThumbnail, DecodesRealJpegsWithinTheLimits) {
  auto image = BrowserTabThumbnail::decode(bridgetest::jpegDataURL(320, 200));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 320);
  EXPECT_EQ(image->height, 200);
  EXPECT_TRUE(BrowserTabThumbnail::decode(bridgetest::jpegDataURL(1, 1)));
  EXPECT_FALSE(BrowserTabThumbnail::decode(bridgetest::jpegDataURL(321, 10)));
  EXPECT_FALSE(BrowserTabThumbnail::decode(bridgetest::jpegDataURL(10, 201)));
  std::string url = bridgetest::jpegDataURL(16, 16);
  // The JPEG prefix is 23 characters long, so the same picture data returns under a PNG label.
  EXPECT_FALSE(BrowserTabThumbnail::decode("data:image/png;base64," + url.substr(23)));
  EXPECT_FALSE(BrowserTabThumbnail::decode(url.substr(0, url.size() - 8)));  // cut short
  EXPECT_FALSE(BrowserTabThumbnail::decode("data:image/jpeg;base64," + bridgetest::base64("not a jpeg")));
  // Valid base64 for 184,320 zero bytes, so it is refused without being malformed text.
  EXPECT_FALSE(BrowserTabThumbnail::decode("data:image/jpeg;base64," + std::string(245'760, 'A')));
}

}  // namespace
}  // namespace velkor
