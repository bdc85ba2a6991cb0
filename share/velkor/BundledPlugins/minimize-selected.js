// An action plugin: N minimizes the window selected in the switcher.
var shortcut = "n";

function run() {
  if (selection && selection.hasWindow) windowAction("minimize");
}
