#include "window_groups/SwitcherAlert.h"

#include "window_groups/WindowGroupDialogs.h"

namespace velkor {

std::function<void(const std::string&, const std::string&)> switcherAlert(
    std::function<WindowGroupDialogs*()> dialogs, std::function<void(const std::string&)> fallback) {
  return [dialogs = std::move(dialogs), fallback = std::move(fallback)](const std::string& message,
                                                                        const std::string& informative) {
    WindowGroupDialogs* runner = dialogs ? dialogs() : nullptr;
    if (!runner) {
      if (fallback) fallback(message);
      return;
    }
    GroupAlert alert;
    alert.message = message;
    alert.informative = informative;
    // The runner raises and activates its dialog: the program comes forward.
    runner->runAlertOnSwitcherDisplay(alert);
  };
}

}  // namespace velkor
