#pragma once
// The XDG base folders this user's session uses, read once from the
// environment so that tests can pass their own.
#include <string>
#include <vector>

namespace velkor {

struct XdgPaths {
  std::string configHome;             // $XDG_CONFIG_HOME or ~/.config
  std::string dataHome;               // $XDG_DATA_HOME or ~/.local/share
  std::string cacheHome;              // $XDG_CACHE_HOME or ~/.cache: data derived from the rest
  std::vector<std::string> dataDirs;  // $XDG_DATA_DIRS or /usr/local/share:/usr/share

  // Relative values are ignored, as the base directory rules ask.
  static XdgPaths fromEnvironment();
};

}  // namespace velkor
