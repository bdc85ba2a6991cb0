// Search: type-to-search over windows, documents and tabs; "/" starts a search.
var featurePlugin = {
  id: "search",
  name: "Search"
};
