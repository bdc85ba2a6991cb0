// Hotkeys: the switcher shortcut (Alt+Tab) and switcher profiles.
var featurePlugin = {
  id: "hotkeys",
  name: "Hotkeys",
  modifier: "command",
  triggerKey: "tab",
  includeAccessoryApps: false
};
