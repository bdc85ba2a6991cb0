#pragma once
// The trackpad helper program: streams the touchpad's contacts as JSON lines
// on standard output until a termination or interrupt signal arrives or its
// parent goes away. Exit status 0 after a normal stop, 2 when it cannot start
// streaming (the reason, naming the "input" group where that is the cause,
// goes to standard error). "--replay <file>" plays a recording instead of the
// touchpad; "--device <path>" reads that event device.
#include <string>
#include <vector>

namespace velkor {

int runTrackpadHelper(const std::vector<std::string>& args);

}  // namespace velkor
