#pragma once
// The controller's side of the status menu's Open Windows list: the settings
// it follows, the application order and window memory it shares with the
// switcher, and the activation a chosen window goes through.
#include <functional>
#include <memory>

#include "core/ModelOpenWindowsSource.h"
#include "core/SwitcherTrackingPort.h"
#include "platform/Preferences.h"

namespace velkor {

class ActivationController;
class Switcher;

// `switcher` gives the controller once it exists (the status item is made
// before it); until then, and once it is gone, the list stays switched off.
// `tracking` outlives the hooks; `dock` may be null.
ModelOpenWindowsSource::Hooks openWindowsHooks(std::function<std::shared_ptr<Switcher>()> switcher,
                                               const SwitcherTrackingPort& tracking, const Preferences* dock,
                                               std::weak_ptr<ActivationController> activation);

}  // namespace velkor
