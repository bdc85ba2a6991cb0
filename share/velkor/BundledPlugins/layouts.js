// Layouts: the window list and grid layouts beside the applications strip (the "switcherLayout" setting).
var featurePlugin = {
  id: "layouts",
  name: "Layouts"
};
