#pragma once
// The plugin dialogs in Qt: "Plugin Shortcuts" with one letter field per
// action, and the plain alerts its checks show.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugins/PluginBindings.h"

namespace velkor {

// Rows of (label, current key); the typed texts in row order, or none when
// the dialog was cancelled. Modal.
std::optional<std::vector<std::string>> runPluginShortcutDialog(
    const std::vector<std::pair<std::string, std::string>>& rows);

void showPluginAlert(const PluginBindings::DialogAlert& alert);

}  // namespace velkor
