// Sidebar: the edge sidebar that lists windows ("sidebarMode").
var featurePlugin = {
  id: "sidebar",
  name: "Sidebar"
};
