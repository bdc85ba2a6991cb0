/*
 * Keeps the choice of launcher, the Linux one, in one place.
 */
#include "app/ApplicationLauncher.h"

#include "platform/linux/LinuxLauncher.h"

namespace velkor {

std::unique_ptr<Launcher> makeApplicationLauncher(const XdgPaths& paths) {
  return std::make_unique<LinuxLauncher>(paths);
}

}  // namespace velkor
