#include "panel/GridSizing.h"

#include <gtest/gtest.h>

#include <limits>

namespace velkor {
namespace {

struct FitCase {
  int count;
  Size screen;
  int columns;
  double width;
  double height;
};

class GridSizingFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(GridSizingFit, ChoosesColumnsAndTile) {
  const auto& c = GetParam();
  const auto layout = GridSizing::fit(c.count, c.screen);
  EXPECT_EQ(layout.columns, c.columns) << "count " << c.count;
  EXPECT_NEAR(layout.tileSize.width, c.width, 1e-4);
  EXPECT_NEAR(layout.tileSize.height, c.height, 1e-4);
}

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(Examples, GridSizingFit,
                         ::testing::Values(
                             // 1440 x 875: U = 1376, V = 777.
                             FitCase{0, {1440, 875}, 1, 300, 233.6842}, FitCase{1, {1440, 875}, 1, 300, 233.6842},
                             FitCase{2, {1440, 875}, 1, 300, 233.6842}, FitCase{3, {1440, 875}, 1, 300, 233.6842},
                             FitCase{4, {1440, 875}, 2, 300, 233.6842}, FitCase{12, {1440, 875}, 4, 300, 233.6842},
                             FitCase{30, {1440, 875}, 6, 199.5, 155.4}, FitCase{100, {1440, 875}, 10, 130, 101.2632},
                             FitCase{5, {1200, 800}, 2, 300, 233.6842},
                             // Raised to the smallest width when the height allows only ~86.
                             FitCase{3, {300, 300}, 1, 130, 101.2632},
                             // Narrower than the smallest width when even one does not fit.
                             FitCase{3, {180, 300}, 1, 116, 90.3579}, FitCase{13, {5000, 1400}, 3, 300, 233.6842},
                             FitCase{40, {5000, 1400}, 8, 300, 233.6842},
                             // Not finite: usable width 1136 (or height 702).
                             FitCase{7, {nan, 800}, 3, 300, 233.6842}, FitCase{7, {inf, 800}, 3, 300, 233.6842},
                             FitCase{1, {1440, nan}, 1, 300, 233.6842},
                             // Degenerate screens keep one column and stay finite.
                             FitCase{5, {0, 0}, 1, 1, 0.7789473684210526}, FitCase{-3, {1440, 875}, 1, 300, 233.6842}));

TEST(GridSizing, NeverMoreThanTwelveColumns) {
  for (int count : {12, 13, 50, 500, 5000}) {
    const auto layout = GridSizing::fit(count, {100000, 100000});
    EXPECT_LE(layout.columns, 12) << count;
  }
  EXPECT_EQ(GridSizing::fit(5000, {100000, 100000}).columns, 12);
}

TEST(GridSizing, KeepsTileProportions) {
  const auto layout = GridSizing::fit(30, {1440, 875});
  EXPECT_DOUBLE_EQ(layout.tileSize.height, layout.tileSize.width * 0.7789473684210526);
}

}  // namespace
}  // namespace velkor
