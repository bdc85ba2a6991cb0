#include "panel/PanelParts.h"

#include <gtest/gtest.h>

namespace velkor {
namespace {

// The badge the layouts draw on the first ten rows: positions read like the
// digit keys, so ten is "0", and a prefix (the search shortcut) makes the
// text longer and the font smaller to fit the same circle.
TEST(NumberBadgeTest, TenReadsZeroAndAPrefixShrinksTheFont) {
  EXPECT_EQ(PanelParts::numberBadgeText(10, ""), "0");
  EXPECT_EQ(PanelParts::numberBadgeText(1, ""), "1");
  EXPECT_EQ(PanelParts::numberBadgeText(3, "/"), "/3");

  auto ten = PanelParts::numberBadge(PanelParts::numberBadgeText(10, ""));
  EXPECT_EQ(ten.kind, NodeKind::badge);
  EXPECT_EQ(ten.text, "0");
  EXPECT_EQ(ten.frame, (Rect{{5, 5}, {19, 19}}));
  EXPECT_EQ(ten.cornerRadius, 9.5);
  EXPECT_EQ(ten.background, (Paint{ColorRole::black, 0.75}));
  ASSERT_EQ(ten.children.size(), 1u);
  const PanelNode& label = ten.children.front();
  EXPECT_EQ(label.text, "0");
  EXPECT_EQ(label.frame, (Rect{{0, 2}, {19, 15}}));
  EXPECT_EQ(label.textStyle.size, 10);
  EXPECT_EQ(label.textStyle.weight, FontWeight::semibold);
  EXPECT_EQ(label.textStyle.align, TextAlign::center);

  auto three = PanelParts::numberBadge(PanelParts::numberBadgeText(3, "/"));
  EXPECT_EQ(three.text, "/3");
  ASSERT_EQ(three.children.size(), 1u);
  EXPECT_EQ(three.children.front().textStyle.size, 9);
  EXPECT_EQ(three.frame, ten.frame);
}

}  // namespace
}  // namespace velkor
