// Navigation: number keys and arrows that jump to a row of the panel.
var featurePlugin = {
  id: "navigation",
  name: "Navigation"
};
