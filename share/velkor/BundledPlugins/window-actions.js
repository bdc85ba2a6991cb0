// Window Actions: close (w), minimize (m), hide (h), quit (q), full screen (f) and zoom (z) from the panel.
var featurePlugin = {
  id: "window-actions",
  name: "Window Actions"
};
