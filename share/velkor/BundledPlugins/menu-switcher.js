// Menu Switcher: the status menu's Open Windows list.
var featurePlugin = {
  id: "menu-switcher",
  name: "Menu Switcher"
};
