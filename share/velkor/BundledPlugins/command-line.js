// Command Line: the window-command socket that velkorctl lists and focuses windows through.
var featurePlugin = {
  id: "command-line",
  name: "Command Line"
};
