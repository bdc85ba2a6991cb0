// The number badge the layouts draw: its text for positions 1 … 10, its
// shape, and the smaller font once a prefix makes the text longer.
#include <gtest/gtest.h>

#include "panel/PanelParts.h"

namespace velkor {
namespace {

const PanelNode* labelOf(const PanelNode& badge) {
  for (const auto& child : badge.children)
    if (child.part == "badgeLabel") return &child;
  return nullptr;
}

TEST(PanelPartsBadgeTest, TenReadsZeroAndAPrefixShrinksTheFont) {
  EXPECT_EQ(PanelParts::numberBadgeText(1, ""), "1");
  EXPECT_EQ(PanelParts::numberBadgeText(9, ""), "9");
  EXPECT_EQ(PanelParts::numberBadgeText(10, ""), "0");
  EXPECT_EQ(PanelParts::numberBadgeText(3, "/"), "/3");
  EXPECT_EQ(PanelParts::numberBadgeText(10, "\u2318"), "\u23180");

  const PanelNode ten = PanelParts::numberBadge(PanelParts::numberBadgeText(10, ""));
  EXPECT_EQ(ten.kind, NodeKind::badge);
  EXPECT_EQ(ten.frame, (Rect{{5, 5}, {19, 19}}));
  EXPECT_EQ(ten.cornerRadius, 9.5);
  const PanelNode* tenLabel = labelOf(ten);
  ASSERT_TRUE(tenLabel);
  EXPECT_EQ(tenLabel->text, "0");
  EXPECT_EQ(tenLabel->textStyle.size, 10);

  const PanelNode prefixed = PanelParts::numberBadge(PanelParts::numberBadgeText(3, "/"));
  const PanelNode* prefixedLabel = labelOf(prefixed);
  ASSERT_TRUE(prefixedLabel);
  EXPECT_EQ(prefixedLabel->text, "/3");
  EXPECT_EQ(prefixedLabel->textStyle.size, 9);
}

// A layout input's badge texts become the badges drawn, position by position.
TEST(PanelPartsBadgeTest, TheSelectionBadgeDrawsTheInputsText) {
  PanelLayoutInput in;
  in.badges = {std::string("1"), std::nullopt, std::string("/3")};
  ASSERT_TRUE(PanelParts::selectionBadge(in, 0));
  EXPECT_EQ(PanelParts::selectionBadge(in, 0)->text, "1");
  EXPECT_FALSE(PanelParts::selectionBadge(in, 1));
  EXPECT_EQ(PanelParts::selectionBadge(in, 2)->text, "/3");
  EXPECT_FALSE(PanelParts::selectionBadge(in, 3));
  EXPECT_FALSE(PanelParts::selectionBadge(in, -1));
}

}  // namespace
}  // namespace velkor
