/*
 * Checks, with tables of named cases, how a window is matched to a screen, how a frame is either
 * kept, moved into reach or refused, and how title patterns are cleaned and limited. Each table
 * row holds an input and its expected result, and its name is printed on a mismatch. The geometry
 * tests share a small rectangle helper and the NaN and infinity constants. Nothing is changed
 * between tests, so they can run in any order.
 */
#include "model/WindowGeometry.h"
#include "model/WindowTitleFilter.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "spaces/RectValidity.h"

namespace velkor {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Takes x, y, width and height as they are, without checks, so the tables can hold zero, negative,
// NaN and infinite values.
Rect r(double x, double y, double w, double h) { return Rect{{x, y}, {w, h}}; }

// The expected value is an index into screens, or nullopt when no screen qualifies.
struct OverlapCase {
  const char* name;
  Rect window;
  std::vector<Rect> screens;
  std::optional<size_t> expected;
};

TEST(WindowGeometry, LargestOverlap) {
  const Rect left = r(0, 0, 1000, 800), right = r(1000, 0, 1000, 800);
  // Overlap is compared by area. The window at x 900 covers 100 by 300 points of the left screen
  // and 300 by 300 of the right, so index 1 wins. At x 800 both sides get 200 by 300, and the tie
  // goes to whichever screen is listed first. Touching an edge gives no area and so no match.
  const OverlapCase cases[] = {
      {"mostly on the right", r(900, 100, 400, 300), {left, right}, 1},
      {"equal halves pick the first", r(800, 100, 400, 300), {left, right}, 0},
      {"later screen must score strictly higher", r(800, 100, 400, 300), {right, left}, 0},
      {"outside every screen", r(5000, 5000, 100, 100), {left, right}, std::nullopt},
      {"touching an edge only", r(1000, 0, 100, 100), {left}, std::nullopt},
      {"no screens", r(0, 0, 100, 100), {}, std::nullopt},
      {"invalid window: zero width", r(10, 10, 0, 100), {left}, std::nullopt},
      {"invalid window: NaN origin", r(nan, 10, 100, 100), {left}, std::nullopt},
      {"invalid window: null rect", nullRect(), {left}, std::nullopt},
      {"invalid window: infinite rect", infiniteRect(), {left}, std::nullopt},
      {"zero-width screen never chosen", r(0, 0, 100, 100), {r(0, 0, 0, 800), r(50, 0, 100, 800)}, 1},
      {"infinite screen skipped", r(0, 0, 100, 100), {infiniteRect(), left}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowGeometry::largestOverlap(c.window, c.screens), c.expected) << c.name;
  }
}

// Expected is the frame itself when it can be reached, a centred and possibly smaller frame when
// it cannot, and nullopt when the frame or the fallback is not a usable rectangle.
struct RestoreCase {
  const char* name;
  Rect frame;
  std::vector<Rect> screens;
  Rect fallback;
  std::optional<Rect> expected;
};

TEST(WindowGeometry, RestorableFrame) {
  // The screens stand side by side, so a window across x 1000 is partly on each.
  const Rect screen = r(0, 0, 1000, 800), other = r(1000, 0, 1000, 800);
  const Rect fallback = r(0, 0, 500, 400);
  // Reach is judged by the strip along the top of the window. At x 952 a wide frame shows 1000 -
  // 952 = 48 points of it and stays; at 960 it shows 40 and is moved. Centring a 400 by 300 frame
  // on the first screen gives ((1000 - 400) / 2, (800 - 300) / 2) = (300, 250), and on the second
  // 1300 for x. A side larger than the target is cut to it: 300 by 2000 on the 500 by 400 fallback
  // becomes 300 by 400 at (100, 0).
  const RestoreCase cases[] = {
      {"narrow frame whose whole strip is on a screen", r(100, 100, 30, 200), {screen}, fallback, r(100, 100, 30, 200)},
      {"wide frame with 48 points of strip on screen",
       r(952, 100, 400, 300),
       {screen},
       fallback,
       r(952, 100, 400, 300)},
      // Only 40 points of the strip are on the screen: centred on the screen it mostly overlaps.
      {"wide frame with 40 points of strip on screen",
       r(960, 100, 400, 300),
       {screen},
       fallback,
       r(300, 250, 400, 300)},
      {"strip reachable on the second screen", r(980, 100, 400, 300), {screen, other}, fallback, r(980, 100, 400, 300)},
      {"strip on no screen, body mostly on the second",
       r(900, -30, 400, 300),
       {screen, other},
       fallback,
       r(1300, 250, 400, 300)},
      {"strip cut vertically", r(100, -10, 400, 300), {screen}, fallback, r(300, 250, 400, 300)},
      {"off every screen: centred on the fallback", r(5000, 5000, 300, 2000), {screen}, fallback, r(100, 0, 300, 400)},
      {"taller than the target screen", r(100, -50, 300, 2000), {screen}, fallback, r(350, 0, 300, 800)},
      {"no screens: centred on the fallback", r(5000, 5000, 200, 100), {}, fallback, r(150, 150, 200, 100)},
      {"bigger than the fallback", r(5000, 5000, 800, 600), {}, fallback, r(0, 0, 500, 400)},
      {"infinite origin", r(inf, 0, 100, 100), {screen}, fallback, std::nullopt},
      {"NaN origin", r(nan, 0, 100, 100), {screen}, fallback, std::nullopt},
      {"zero height", r(0, 0, 100, 0), {screen}, fallback, std::nullopt},
      {"negative width", r(0, 0, -100, 100), {screen}, fallback, std::nullopt},
      {"zero-width fallback refuses even a reachable frame",
       r(100, 100, 200, 200),
       {screen},
       r(0, 0, 0, 400),
       std::nullopt},
      {"NaN fallback origin", r(100, 100, 200, 200), {screen}, r(nan, 0, 10, 10), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowGeometry::restorableFrame(c.frame, c.screens, c.fallback), c.expected) << c.name;
  }
}

TEST(WindowGeometry, RestorableFrameGivesTheFrameExactlyAsPassed) {
  // Fractional coordinates survive unchanged when the frame is reachable.
  Rect frame = r(10.25, 20.75, 333.5, 222.125);
  // The fallback is smaller than the frame, so a result taken from it would differ in size as well
  // as place.
  EXPECT_EQ(WindowGeometry::restorableFrame(frame, {r(0, 0, 1000, 800)}, r(0, 0, 10, 10)), frame);
}

TEST(WindowTitleFilter, Patterns) {
  std::string exactly256(256, 'a');
  std::string over256(257, 'b');
  // "é" is two bytes: 128 of them are 256 bytes, kept; 129 are not.
  std::string accented256, accented258;
  for (int i = 0; i < 128; ++i) accented256 += "é";
  accented258 = accented256 + "é";

  struct Case {
    const char* name;
    std::vector<std::string> input;
    std::vector<std::string> expected;
  };
  // Trimming comes before both the empty test and the length test: 256 letters with two spaces on
  // either side are 260 bytes as given, yet are kept. The limit counts bytes of UTF-8, and an
  // entry over it is dropped whole, not shortened.
  const Case cases[] = {
      {"spaces only", {"   "}, {}},
      {"line breaks and tabs trimmed", {"\t\n Mail \r\n"}, {"Mail"}},
      {"no-break and ideographic spaces trimmed", {"\u00A0Draft\u3000", "\u2028x\u2029"}, {"Draft", "x"}},
      {"inner spaces kept", {"  Private  Browsing "}, {"Private  Browsing"}},
      {"300-byte entry dropped", {std::string(300, 'x')}, {}},
      {"256 bytes kept, 257 dropped", {exactly256, over256}, {exactly256}},
      {"byte length, not characters", {accented256, accented258}, {accented256}},
      {"length measured after trimming", {"  " + exactly256 + "  "}, {exactly256}},
      {"empty entries skipped without shifting others", {"a", "", " ", "b"}, {"a", "b"}},
      {"duplicates kept", {"a", "a"}, {"a", "a"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowTitleFilter::patterns(c.input), c.expected) << c.name;
  }
}

TEST(WindowTitleFilter, KeepsTheFirstHundredValidEntries) {
  std::vector<std::string> input;
  input.push_back("   ");  // dropped, does not count toward the hundred
  for (int i = 0; i < 150; ++i) input.push_back("p" + std::to_string(i));
  auto kept = WindowTitleFilter::patterns(input);
  // Of the 151 entries the blank one is dropped, p0 to p99 are kept and p100 to p149 fall beyond
  // the limit. Counting the blank would end the list at p98.
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(kept.front(), "p0");
  EXPECT_EQ(kept.back(), "p99");
}

}  // namespace
}  // namespace velkor
