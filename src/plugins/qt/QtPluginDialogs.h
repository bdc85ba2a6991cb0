#pragma once
// The plugin dialogs in Qt: "Plugin Shortcuts" with one letter field per
// action, and the plain alerts its checks show.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Screens.h"
#include "plugins/PluginBindings.h"

namespace velkor {

class SwitcherAlerts;

// Rows of (label, current key); the typed texts in row order, or none when
// the dialog was cancelled. Shown like every alert, on the switcher's display.
std::optional<std::vector<std::string>> runPluginShortcutDialog(
    SwitcherAlerts& alerts, const std::vector<std::pair<std::string, std::string>>& rows);

void showPluginAlert(SwitcherAlerts& alerts, const PluginBindings::DialogAlert& alert);

// A plugin's text prompt on the switcher's display (none: where Qt puts it):
// the title, the informative line when not empty, a plain-text field of
// 380 by 100 that takes the typing at once, "Open" and "Cancel". The text as
// typed, or none when cancelled.
std::optional<std::string> runPluginTextPrompt(const std::string& title, const std::string& informative,
                                               const std::optional<Screen>& screen);
// A plugin run's failure alert on the switcher's display.
void runPluginFailureAlert(const std::string& message, const std::string& informative,
                           const std::optional<Screen>& screen);

}  // namespace velkor
