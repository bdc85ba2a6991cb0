#pragma once
// A modal alert of the window actions (a close the application refused): the
// program activates itself and shows the alert on the switcher's display,
// with the single default button.
#include <functional>
#include <string>

namespace velkor {

class WindowGroupDialogs;

// `dialogs` answers the alert runner of the moment (none: no alert, the
// message goes to `fallback`).
std::function<void(const std::string& message, const std::string& informative)> switcherAlert(
    std::function<WindowGroupDialogs*()> dialogs, std::function<void(const std::string&)> fallback);

}  // namespace velkor
