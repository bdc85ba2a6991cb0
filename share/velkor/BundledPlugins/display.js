// Display: which display shows the switcher, and moving windows to it.
var featurePlugin = {
  id: "display",
  name: "Display",
  moveToSwitcherDisplay: false
};
