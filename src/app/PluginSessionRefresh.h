#pragma once
// What an applied plugin change does to an open session: the expansion is
// scheduled afresh, the panel is drawn again and, when the change moved the
// panel's vertical position, the visible panels go to the new position.
#include <functional>
#include <memory>

namespace velkor {

class Switcher;
class QtSwitcherPanel;

// The plugin controller's refreshSession hook.
std::function<void(bool rescheduleExpansion, bool positionChanged)> pluginSessionRefresh(
    std::weak_ptr<Switcher> switcher, QtSwitcherPanel* panel);

}  // namespace velkor
