// Favorites: pinned and excluded applications and hidden window titles.
var featurePlugin = {
  id: "favorites",
  name: "Favorites",
  pinned: [],
  excluded: [],
  excludedWindowTitles: []
};
