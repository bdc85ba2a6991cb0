// Appearance: theme, panel position, icon size and expansion of the switcher panel.
var featurePlugin = {
  id: "appearance",
  name: "Appearance",
  theme: "dark",
  panelPosition: "center",
  iconSize: 114,
  expandDelay: 0,
  autoSizeGrid: false
};
