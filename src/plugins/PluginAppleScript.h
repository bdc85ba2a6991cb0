#pragma once
// A plugin's script action run through the system's script tool in a child
// process, under a time limit: the source goes to its standard input, its
// output is discarded, and a tool past the limit is asked to terminate, killed
// a second later if it is still there, and always reaped. This platform has no
// script tool: without one every run is `unavailable` and nothing starts.
#include <optional>
#include <string>

namespace velkor {

enum class PluginAppleScriptResult { success, invalid, unavailable, failed, timedOut };

namespace PluginAppleScript {

inline constexpr double timeLimit = 30.0;
inline constexpr double terminateGrace = 1.0;

// Not blank, at most 4,096 bytes in UTF-8, no NUL character.
bool valid(const std::string& source);

// Blocks for up to the limit plus the grace; never on the main thread. `tool`
// is the script tool's program, run with the single argument "-".
PluginAppleScriptResult run(const std::string& source, double timeout, const std::optional<std::string>& tool);

}  // namespace PluginAppleScript
}  // namespace velkor
