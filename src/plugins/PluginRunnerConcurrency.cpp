#include "plugins/PluginRunnerConcurrency.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace velkor::PluginRunnerConcurrency {

std::size_t forMachine(unsigned processors, double load) {
  if (processors < 2 || !(load >= 0) || load >= processors - 1) return 1;
  // All but two processors at most (the desktop starting beside us keeps
  // those), and no more than are idle.
  const std::size_t idle = static_cast<std::size_t>(processors - load);
  return std::clamp<std::size_t>(std::min<std::size_t>(processors - 2, idle), 1, most);
}

std::size_t now() {
  double load = -1;
  if (FILE* average = std::fopen("/proc/loadavg", "re")) {
    if (std::fscanf(average, "%lf", &load) != 1) load = -1;
    std::fclose(average);
  }
  return forMachine(std::thread::hardware_concurrency(), load);
}

}  // namespace velkor::PluginRunnerConcurrency
