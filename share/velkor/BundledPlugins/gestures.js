// Gestures: modifier-scroll and trackpad swipe gestures that open the switcher.
var featurePlugin = {
  id: "gestures",
  name: "Gestures"
};
