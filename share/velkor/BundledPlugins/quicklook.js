// Large Preview: the space bar shows the selected window enlarged on the switcher's display.
var featurePlugin = {
  id: "quicklook",
  name: "Large Preview"
};
