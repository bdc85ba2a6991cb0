#pragma once
// How many plugin runners a pass starts at once. Their start is mostly the
// engine's own set-up, which a few at once overlap on idle processors; on a
// machine whose processors are all busy, more at once only share the same
// time and push each runner towards its time limit, so one at a time then.
#include <cstddef>

namespace velkor::PluginRunnerConcurrency {

inline constexpr std::size_t most = 6;

// `processors` online, `load` the one-minute load average.
std::size_t forMachine(unsigned processors, double load);
// For this machine now (/proc/loadavg); one when it cannot be told.
std::size_t now();

}  // namespace velkor::PluginRunnerConcurrency
