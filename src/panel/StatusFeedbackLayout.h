#pragma once
// Geometry of the status toast and of the notice panel. Rectangles are in
// global bottom-left coordinates; label frames are in the panel.
#include <optional>
#include <string>

#include "foundation/Geometry.h"

namespace velkor {

// Stand-in for the visible frame when there is no screen.
inline const Rect noScreenFeedbackArea{{0, 0}, {1000, 800}};
inline constexpr double statusToastSeconds = 3.0;

struct FeedbackLayout {
  Rect frame;       // the panel, global coordinates
  Rect labelFrame;  // in the panel
  double cornerRadius = 0;
};

namespace StatusFeedbackLayout {

// The toast: at most 420 wide, 56 high, its top edge 20 points below the top
// of the visible frame, centred.
FeedbackLayout toast(const std::optional<Rect>& visibleFrame);

// The notice: at most 320 wide, 72 high, placed by the vertical position.
FeedbackLayout notice(const std::optional<Rect>& visibleFrame, const std::string& verticalPosition);

}  // namespace StatusFeedbackLayout

}  // namespace velkor
