#include "platform/linux/XdgPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace velkor {
namespace {

std::string absoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return {};
  return value;
}

std::string homeFolder() {
  std::string home = absoluteEnv("HOME");
  if (!home.empty()) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

}  // namespace

XdgPaths XdgPaths::fromEnvironment() {
  XdgPaths paths;
  std::string home = homeFolder();
  paths.configHome = absoluteEnv("XDG_CONFIG_HOME");
  if (paths.configHome.empty()) paths.configHome = home + "/.config";
  paths.dataHome = absoluteEnv("XDG_DATA_HOME");
  if (paths.dataHome.empty()) paths.dataHome = home + "/.local/share";
  paths.cacheHome = absoluteEnv("XDG_CACHE_HOME");
  if (paths.cacheHome.empty()) paths.cacheHome = home + "/.cache";
  std::string_view dirs = std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS") : "";
  while (!dirs.empty()) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') paths.dataDirs.emplace_back(dir);
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
  }
  if (paths.dataDirs.empty()) paths.dataDirs = {"/usr/local/share", "/usr/share"};
  return paths;
}

}  // namespace velkor
