#pragma once
// The window groups' alerts as Qt dialogs, centred on the display that shows
// the switcher, above other windows, taking the keyboard while they run.
#include <functional>
#include <optional>

#include "platform/Screens.h"
#include "window_groups/WindowGroupDialogs.h"

namespace velkor {

class QtWindowGroupDialogs final : public WindowGroupDialogs {
 public:
  // The switcher's screen at the time of asking; none: the primary one.
  explicit QtWindowGroupDialogs(std::function<std::optional<Screen>()> switcherScreen)
      : switcherScreen_(std::move(switcherScreen)) {}
  int runAlertOnSwitcherDisplay(GroupAlert& alert) override;

 private:
  std::function<std::optional<Screen>()> switcherScreen_;
};

}  // namespace velkor
