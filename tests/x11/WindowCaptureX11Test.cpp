#include <gtest/gtest.h>

#include "platform/x11/X11WindowCapture.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

// A plain window painted by the server in one colour.
xcb_window_t solidWindow(XConnection& x, uint32_t rgb, bool map, uint16_t width = 200, uint16_t height = 100) {
  xcb_window_t window = xcb_generate_id(x.raw());
  uint32_t values[] = {rgb, 1};
  xcb_create_window(x.raw(), XCB_COPY_FROM_PARENT, window, x.root(), 20, 20, width, height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen()->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  if (map) xcb_map_window(x.raw(), window);
  EXPECT_TRUE(x.sync(x.defaultDeadline()));
  return window;
}

TEST(WindowCaptureX11, CapturesWindowColourScaledToFit) {
  auto painter = connect();
  xcb_window_t window = solidWindow(*painter, 0x3366CC, true);
  X11WindowCapture capture(connect());
  EXPECT_TRUE(capture.preflight());
  auto image = capture.capture(window, {50, 50});
  ASSERT_TRUE(image) << static_cast<int>(image.error());
  ASSERT_EQ(image->width, 50u);
  ASSERT_EQ(image->height, 25u);
  ASSERT_EQ(image->rgba.size(), 50u * 25u * 4u);
  for (size_t i = 0; i < image->rgba.size(); i += 4) {
    ASSERT_EQ(image->rgba[i], 0x33) << i;
    ASSERT_EQ(image->rgba[i + 1], 0x66) << i;
    ASSERT_EQ(image->rgba[i + 2], 0xCC) << i;
    ASSERT_EQ(image->rgba[i + 3], 0xFF) << i;
  }
  // Full size when the bound is larger than the window.
  auto full = capture.capture(window, {1000, 1000});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->width, 200u);
  EXPECT_EQ(full->height, 100u);
}

TEST(WindowCaptureX11, GoneOrHiddenWindowsAreNotFound) {
  auto painter = connect();
  xcb_window_t hidden = solidWindow(*painter, 0xFF0000, false);
  X11WindowCapture capture(connect());
  EXPECT_EQ(capture.capture(hidden, {50, 50}).error(), CaptureError::windowNotFound);
  xcb_destroy_window(painter->raw(), hidden);
  ASSERT_TRUE(painter->sync(painter->defaultDeadline()));
  EXPECT_EQ(capture.capture(hidden, {50, 50}).error(), CaptureError::windowNotFound);
}

// Only the shared segment is kept between captures (the pixels are converted
// and scaled where the server put them, with no full-size copy); it goes when
// let go of, and the next capture makes it again, with the same pixels. A
// release may keep a segment up to a size: a larger one (a big window's) goes.
TEST(WindowCaptureX11, ReleasedBuffersAreMadeAgainByTheNextCapture) {
  auto painter = connect();
  xcb_window_t window = solidWindow(*painter, 0x3366CC, true);
  X11WindowCapture capture(connect());
  EXPECT_EQ(capture.keptBytes(), 0u);
  auto first = capture.capture(window, {1000, 1000});
  ASSERT_TRUE(first);
  ASSERT_EQ(capture.lastTransfer(), X11WindowCapture::Transfer::sharedMemory);
  EXPECT_EQ(capture.keptBytes(), size_t{1} << 20);  // one whole mebibyte holds the 200 x 100 window
  capture.releaseBuffers(0);
  EXPECT_EQ(capture.keptBytes(), 0u);
  auto again = capture.capture(window, {1000, 1000});
  ASSERT_TRUE(again);
  EXPECT_EQ(capture.lastTransfer(), X11WindowCapture::Transfer::sharedMemory);
  EXPECT_EQ(again->rgba, first->rgba);
  capture.releaseBuffers(0);
  capture.releaseBuffers(0);  // nothing kept: nothing to do
  EXPECT_EQ(capture.keptBytes(), 0u);

  constexpr size_t mebibyte = size_t{1} << 20;
  ASSERT_TRUE(capture.capture(window, {1000, 1000}));
  capture.releaseBuffers(mebibyte);
  EXPECT_EQ(capture.keptBytes(), mebibyte);
  auto kept = capture.capture(window, {1000, 1000});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->rgba, first->rgba);
  xcb_window_t large = solidWindow(*painter, 0x3366CC, true, 800, 600);
  ASSERT_TRUE(capture.capture(large, {1000, 1000}));
  EXPECT_EQ(capture.keptBytes(), 2 * mebibyte);  // 800 x 600 x 4 bytes
  capture.releaseBuffers(mebibyte);
  EXPECT_EQ(capture.keptBytes(), 0u);
}

}  // namespace
}  // namespace velkor
