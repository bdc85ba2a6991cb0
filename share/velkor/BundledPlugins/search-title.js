// An action plugin: O opens a web search for the selected window's title.
var shortcut = "o";

function run() {
  if (!selection) return;
  var text = selection.windowTitle || selection.appName;
  openURL("https://duckduckgo.com/?q=" + encodeURIComponent(text), "");
}
