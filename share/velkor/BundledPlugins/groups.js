// Window Groups: save a set of windows with g and restore it with r.
var featurePlugin = {
  id: "groups",
  name: "Window Groups"
};
