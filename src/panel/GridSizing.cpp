#include "panel/GridSizing.h"

#include <algorithm>
#include <cmath>

namespace velkor::GridSizing {
namespace {
constexpr double widthMargin = 64;
constexpr double heightMargin = 98;
constexpr double fallbackWidth = 1136;
constexpr double fallbackHeight = 702;
constexpr double smallestTile = 130;
constexpr double largestTile = 300;
constexpr int largestColumns = 12;
}  // namespace

Layout fit(int count, Size screen) {
  const double usableWidth = std::isfinite(screen.width) ? std::max(screen.width - widthMargin, 1.0) : fallbackWidth;
  const double usableHeight =
      std::isfinite(screen.height) ? std::max(screen.height - heightMargin, 1.0) : fallbackHeight;
  const int n = std::max(count, 1);
  const double fitting = usableWidth / smallestTile;
  // Usable width is at least 1, so the quotient is finite and small enough for int.
  const int smallestThatFit = static_cast<int>(fitting);
  const int tries = smallestThatFit < 1 ? 1 : std::min({n, smallestThatFit, largestColumns});

  double best = 0;
  int columns = 1;
  for (int c = 1; c <= tries; ++c) {
    const int rows = (n - 1) / c + 1;
    const double byWidth = usableWidth / c;
    const double byHeight = usableHeight / rows / tileAspect;
    const double candidate = std::min({byWidth, byHeight, largestTile});
    if (candidate > best) {  // a tie keeps the fewer columns
      best = candidate;
      columns = c;
    }
  }
  double tile = std::max(best, smallestTile);
  tile = std::min(tile, usableWidth / columns);
  return Layout{columns, {tile, tile * tileAspect}};
}

}  // namespace velkor::GridSizing
