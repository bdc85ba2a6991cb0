#pragma once
// When a minimize is looked at and when it is given up, for a session that
// ends and one that stays open alike.
//
// The window manager sets the minimized state when it gets to the request:
// one that is busy for a moment sets it late, a display busy for a moment
// leaves a look unanswered, and a window that maps itself again may show
// minimized for an instant right after the request. So nothing is looked at
// before 1.0 s; then a look finding the window minimized confirms it, and the
// user is told only when neither that look nor 20 more, 0.1 s apart, do.

namespace velkor {

struct MinimizeConfirmation {
  enum class Next { confirmed, lookAgain, unconfirmed };

  // Seconds from the request to the first look.
  static constexpr double firstLookDelay = 1.0;
  // Seconds from one look's end to the next.
  static constexpr double lookInterval = 0.1;
  static constexpr int looks = 21;

  // What follows look `look` (from 1) that found the window `minimized`.
  static constexpr Next after(int look, bool minimized) {
    if (minimized) return Next::confirmed;
    return look < looks ? Next::lookAgain : Next::unconfirmed;
  }
};

}  // namespace velkor
