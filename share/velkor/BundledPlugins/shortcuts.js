// Plugin Shortcuts: the hint line lists the letters bound to action plugins.
var featurePlugin = {
  id: "shortcuts",
  name: "Plugin Shortcuts"
};
