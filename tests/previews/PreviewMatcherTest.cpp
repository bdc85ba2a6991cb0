/*
 * Checks the sums and choices behind window thumbnails as plain function calls, without a desktop
 * or a capture pass. Tables of cases cover the fitted pixel size and the pairing of one
 * accessibility window with one capture, and a last test covers the text shown when there is no
 * preview. Wherever input is unusable or the pairing ambiguous, the expected result is no value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "previews/PreviewMatcher.h"
#include "previews/PreviewTexts.h"

namespace velkor {
namespace {

Rect r(double x, double y, double w, double h) { return Rect{{x, y}, {w, h}}; }

TEST(PreviewPixelSize, FitsIntoTheBoxAtMostTwiceAsLarge) {
  struct Case {
    Size size;
    int maxWidth, maxHeight;
    std::optional<PreviewPixelSize> expected;
  };
  // Comparisons with NaN are false, so a test for "zero or less" alone would let this width
  // through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The smaller ratio of box to window sets the scale: 1000 x 500 takes 0.36 and gives 360 x 180.
  // For 100 x 50 the ratio 3.6 is capped at 2, a side under one pixel becomes 1, and a height of
  // 202.5 becomes 202.
  const Case cases[] = {
      {{1000, 500}, 360, 300, PreviewPixelSize{360, 180}},
      {{100, 50}, 360, 300, PreviewPixelSize{200, 100}},
      {{0.2, 0.2}, 360, 300, PreviewPixelSize{1, 1}},
      {{1920, 1080}, 360, 300, PreviewPixelSize{360, 202}},
      {{800, 0}, 360, 300, std::nullopt},
      {{800, 600}, 0, 300, std::nullopt},
      {{nan, 600}, 360, 300, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PreviewPixelSize::fit(c.size, c.maxWidth, c.maxHeight), c.expected)
        << c.size.width << "x" << c.size.height;
}

TEST(PreviewMatcher, ChoosesByUniqueTitleElseUniqueFrameNeverGuessing) {
  struct Case {
    const char* name;
    std::vector<PreviewAXSnapshot> axWindows;
    std::vector<PreviewCaptureSnapshot> captures;
    // Index into captures, not into axWindows.
    std::optional<size_t> expected;
  };
  const Rect a = r(0, 0, 400, 300), b = r(500, 0, 400, 300);
  // The flag marks the window whose capture is wanted. Near means less than 3 apart: a capture at
  // x = 2 is 2 away from windows at 0 and at 4, so it belongs to neither for certain.
  const Case cases[] = {
      {"unique title wins without frames", {{true, "Mail", {}}, {false, "Notes", {}}}, {{"Notes", b}, {"Mail", a}}, 1},
      {"two windows with the row's title and no frames",
       {{true, "Doc", {}}, {false, "Doc", {}}},
       {{"Doc", a}, {"Doc", b}},
       std::nullopt},
      {"same titles, frames decide", {{true, "Doc", a}, {false, "Doc", b}}, {{"Doc", b}, {"Doc", a}}, 1},
      {"an unreadable title disables the title step",
       {{true, "Mail", {}}, {false, {}, {}}},
       {{"Mail", a}},
       std::nullopt},
      {"an empty title never matches by title", {{true, "", {}}}, {{"", a}}, std::nullopt},
      {"two captures with the title, frames read", {{true, "Doc", a}}, {{"Doc", a}, {"Doc", b}}, 0},
      {"frames 2.99 apart are near", {{true, {}, a}}, {{{}, r(2.99, 0, 400, 300)}}, 0},
      {"frames 3.0 apart are not", {{true, {}, a}}, {{{}, r(3.0, 0, 400, 300)}}, std::nullopt},
      {"two captures near the row's frame", {{true, {}, a}}, {{{}, a}, {{}, r(1, 1, 400, 300)}}, std::nullopt},
      {"the chosen capture is near a second window too",
       {{true, {}, a}, {false, {}, r(4, 0, 400, 300)}},
       {{{}, r(2, 0, 400, 300)}},
       std::nullopt},
      {"an unreadable frame fails the frame step", {{true, {}, a}, {false, {}, {}}}, {{{}, a}}, std::nullopt},
      {"no target", {{false, "Mail", a}}, {{"Mail", a}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PreviewMatcher::choose(c.axWindows, c.captures), c.expected) << c.name;
}

TEST(PreviewTexts, PlaceholderFollowsTheSettingThenThePermission) {
  // The first argument is the permission, the second the setting; with the setting off, the
  // permission makes no difference.
  EXPECT_EQ(previewUnavailableText(true, false), "Window thumbnails are turned off in Settings");
  EXPECT_EQ(previewUnavailableText(false, false), "Window thumbnails are turned off in Settings");
  EXPECT_EQ(previewUnavailableText(false, true), "Allow screen recording in Settings to see previews");
  EXPECT_EQ(previewUnavailableText(true, true), "Preview unavailable");
}

}  // namespace
}  // namespace velkor
