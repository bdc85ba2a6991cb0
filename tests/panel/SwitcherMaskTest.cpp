#include "panel/SwitcherMask.h"

#include <gtest/gtest.h>

namespace velkor {
namespace {

using K = PathElement::Kind;

std::vector<Point> points(const PanelPath& path) {
  std::vector<Point> out;
  for (const auto& e : path.elements)
    if (e.kind != K::close) out.push_back(e.to);
  return out;
}

// Along the bottom part of the outline (y at most the tray height) the path
// runs right to left only, so it never folds back into a spike.
void expectNoFoldBack(const PanelPath& path, double trayHeight) {
  auto pts = points(path);
  for (size_t i = 1; i < pts.size(); ++i) {
    if (pts[i].y <= trayHeight + 1e-9 && pts[i - 1].y <= trayHeight + 1e-9) {
      EXPECT_LE(pts[i].x, pts[i - 1].x + 1e-9) << "segment " << i << " runs back to the right";
    }
  }
  for (const auto& p : pts) {
    EXPECT_GE(p.x, 0);
    EXPECT_LE(p.x, path.frame.width());
  }
}

TEST(SwitcherMaskTest, NotchFollowsTheOutlineRules) {
  // 800 x 300 panel, 120 high tray from 200 to 600: both fillets full (16).
  auto path = switcherMask({800, 300}, 120, 200, 600);
  EXPECT_EQ(path.frame, (Rect{{0, 0}, {800, 300}}));
  std::vector<PathElement> expected = {
      {K::moveTo, {20, 300}, {}},          {K::lineTo, {780, 300}, {}},         {K::quadTo, {800, 280}, {800, 300}},
      {K::lineTo, {800, 140}, {}},         {K::quadTo, {780, 120}, {800, 120}}, {K::lineTo, {616, 120}, {}},
      {K::quadTo, {600, 104}, {600, 120}}, {K::lineTo, {600, 16}, {}},          {K::quadTo, {584, 0}, {600, 0}},
      {K::lineTo, {216, 0}, {}},           {K::quadTo, {200, 16}, {200, 0}},    {K::lineTo, {200, 104}, {}},
      {K::quadTo, {184, 120}, {200, 120}}, {K::lineTo, {20, 120}, {}},          {K::quadTo, {0, 140}, {0, 120}},
      {K::lineTo, {0, 280}, {}},           {K::quadTo, {20, 300}, {0, 300}},    {K::close, {}, {}},
  };
  EXPECT_EQ(path.elements, expected);
}

TEST(SwitcherMaskTest, FilletRadiusGrowsWithTheGapToTheEdge) {
  struct Case {
    double gap;  // from the tray's right edge to the panel's right edge
    double fillet;
  };
  for (Case c : {Case{20, 0}, Case{30, 5}, Case{52, 16}, Case{100, 16}}) {
    auto path = switcherMask({800, 300}, 120, 200, 800 - c.gap);
    // Element 5 is the line to (R + c, T).
    EXPECT_DOUBLE_EQ(path.elements[5].to.x, 800 - c.gap + c.fillet) << "gap " << c.gap;
    // Mirrored on the left: c = (L - 20) / 2.
    auto left = switcherMask({800, 300}, 120, c.gap, 600);
    EXPECT_DOUBLE_EQ(left.elements[11].to.y, 120 - c.fillet) << "gap " << c.gap;
  }
}

TEST(SwitcherMaskTest, FullWidthTrayHasSquareBottomCorners) {
  auto path = switcherMask({800, 300}, 120, 0.5, 799.5);
  std::vector<PathElement> expected = {
      {K::moveTo, {20, 300}, {}},       {K::lineTo, {780, 300}, {}}, {K::quadTo, {800, 280}, {800, 300}},
      {K::lineTo, {800, 0}, {}},        {K::lineTo, {0, 0}, {}},     {K::lineTo, {0, 280}, {}},
      {K::quadTo, {20, 300}, {0, 300}}, {K::close, {}, {}},
  };
  EXPECT_EQ(path.elements, expected);
}

TEST(SwitcherMaskTest, TrayEdgeCloseToThePanelEdgeDrawsNoSpike) {
  // Edges between 0.5 and 20 points from a panel edge used to run the outline
  // back past the body's corner.
  for (double gap : {0.6, 5.0, 12.0, 19.9}) {
    auto right = switcherMask({800, 300}, 120, 200, 800 - gap);
    expectNoFoldBack(right, 120);
    auto left = switcherMask({800, 300}, 120, gap, 600);
    expectNoFoldBack(left, 120);
    auto both = switcherMask({800, 300}, 120, gap, 800 - gap);
    expectNoFoldBack(both, 120);
  }
  // Distances of 20 or more keep the tray edge exactly where it was asked.
  auto path = switcherMask({800, 300}, 120, 20, 780);
  EXPECT_DOUBLE_EQ(path.elements[7].to.x, 780);
  EXPECT_DOUBLE_EQ(path.elements[11].to.x, 20);
}

}  // namespace
}  // namespace velkor
