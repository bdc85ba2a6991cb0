#include "panel/StatusFeedbackLayout.h"

#include <algorithm>

#include "panel/PanelAppearance.h"

namespace velkor::StatusFeedbackLayout {

FeedbackLayout toast(const std::optional<Rect>& visibleFrame) {
  const Rect area = visibleFrame.value_or(noScreenFeedbackArea);
  const double w = std::min(area.width() - 40, 420.0), h = 56;
  FeedbackLayout layout;
  layout.frame = Rect{{area.minX() + area.width() / 2 - w / 2, area.maxY() - h - 20}, {w, h}};
  layout.labelFrame = Rect{{12, 8}, {w - 24, 40}};
  layout.cornerRadius = 12;
  return layout;
}

FeedbackLayout notice(const std::optional<Rect>& visibleFrame, const std::string& verticalPosition) {
  const Rect area = visibleFrame.value_or(noScreenFeedbackArea);
  const double w = std::min(area.width() - 40, 320.0), h = 72;
  FeedbackLayout layout;
  layout.frame = Rect{panelOrigin(area, {w, h}, false, verticalPosition), {w, h}};
  layout.labelFrame = Rect{{12, 24}, {w - 24, 24}};
  layout.cornerRadius = 16;
  return layout;
}

}  // namespace velkor::StatusFeedbackLayout
