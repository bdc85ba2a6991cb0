#pragma once
// What the user knows a setting by: the label of its control in the settings
// window, for texts that name a setting. The window's controls are made with
// the same texts.
#include <optional>
#include <string>
#include <string_view>

namespace velkor {
class PluginPaneSource;
}

namespace velkor::SettingLabels {

// The label of `key`'s control, a closing colon left out; none for a key
// the window has no control of its own for.
std::optional<std::string> labelOf(std::string_view key);

// `key` as a text names it: its label in quotes; a plugin's switch as the
// Plugins tab titles it, in quotes, when `plugins` lists the plugin; else the
// key as it is.
std::string nameOf(std::string_view key, const PluginPaneSource* plugins = nullptr);

}  // namespace velkor::SettingLabels
