#pragma once
// The launcher Swivane starts applications and opens URLs with.
#include <memory>

#include "platform/Launcher.h"
#include "platform/linux/XdgPaths.h"

namespace velkor {

// Applications are found by desktop entry id in the application folders of
// `paths` (the folders the X backend names running applications from) and
// started detached from argument vectors, never through a shell; they inherit
// this process's environment.
std::unique_ptr<Launcher> makeApplicationLauncher(const XdgPaths& paths);

}  // namespace velkor
