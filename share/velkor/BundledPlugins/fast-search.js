// Fast Search: a modifier and a letter open the switcher already searching.
var featurePlugin = {
  id: "fast-search",
  name: "Fast Search"
};
