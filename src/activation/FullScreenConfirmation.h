#pragma once
// When a full-screen change is looked at and when it is given up.
//
// A window manager that takes the request may show the change late, and a
// window may cover the screen for a moment and then shrink back to the size
// it insists on: only the last look, about 3 s after the request, confirms
// the change. A manager that marks the window full screen but leaves it
// smaller than every monitor, which its fixed size keeps it, has answered
// already: two looks in a row finding that tell the user at once.

namespace velkor {

struct FullScreenConfirmation {
  enum class Next { confirmed, lookAgain, refused, unconfirmed };

  // Seconds from the request to the first look.
  static constexpr double firstLookDelay = 0.2;
  // Seconds from one look's end to the next.
  static constexpr double lookInterval = 0.2;
  static constexpr int looks = 15;

  // What follows look `look` (from 1) that found the window `changed`, the
  // request `refused`, and whether the look before found it refused too.
  static constexpr Next after(int look, bool changed, bool refused, bool refusedBefore) {
    if (refused && refusedBefore) return Next::refused;
    if (look < looks) return Next::lookAgain;
    return changed ? Next::confirmed : Next::unconfirmed;
  }
};

}  // namespace velkor
